#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The privacy group: whether dictation audio is kept, a note on the engines and the dictation audio retention.
struct SettingsPrivacyGroup {
    ui::View body() const;
    friend bool operator==(SettingsPrivacyGroup const&, SettingsPrivacyGroup const&) = default;
};

// The usage and metrics group: the local history's retention, the two metric switches, the processing log export
// and the purge of local data behind a confirmation.
struct SettingsUsageMetricsGroup {
    ui::View body() const;
    friend bool operator==(SettingsUsageMetricsGroup const&, SettingsUsageMetricsGroup const&) = default;
};

// The command preview group: how many minutes a pending command preview stays available.
struct SettingsCommandPreviewGroup {
    static constexpr int lifetimeChoices[] = { 1, 5, 10, 30 };

    ui::View body() const;
    friend bool operator==(SettingsCommandPreviewGroup const&, SettingsCommandPreviewGroup const&) = default;
};

} // namespace lumora
