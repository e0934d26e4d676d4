#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Environment.hpp"

namespace lumora {

// The query a screen that hosts a settings search sets for its subtree; empty outside any search.
inline ui::EnvironmentKey<std::string> const settingsSearchQuery { "" };

// The matches a shown element reports upward (1 under a non-empty query, 0 under an empty one), summed over the
// subtree: what the hosting screen reads. A hidden element reports nothing.
inline ui::PreferenceKey<int> const SettingsSearchMatchCountKey { 0,
    [](int& total, int const& next) { total += next; } };

// A width a container sets to keep its setting rows narrower than itself; absent: rows take the full width.
inline ui::EnvironmentKey<std::optional<double>> const settingsRowWidth { std::nullopt };

// Whether a panel titled `title` with `subtitle` is shown under `query`: the query trimmed, then contained in either
// text with letter case ignored in the interface language and diacritics counting. An empty query matches all.
bool matchesSettingsSearch(std::string_view query, std::string_view title, std::string_view subtitle);

} // namespace lumora
