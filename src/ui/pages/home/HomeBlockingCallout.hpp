#pragma once

#include <string>

#include "app/SelectionCommandPreview.hpp"
#include "platform/ui/View.hpp"
#include "system/WorkspaceSizeClass.hpp"

namespace lumora {

// What keeps the user from dictating, with the one action that removes it: the pending command preview, the
// microphone or Accessibility callout, the engine set-up or the failed dictation; nothing without a blocker. Each time
// it comes on screen it reads the permissions again, so a grant made in System Settings meanwhile is seen.
// `embedded` sits bare inside the page's card; otherwise each view draws a card of its own.
struct HomeBlockingCallout {
    bool embedded = true;
    bool guide = true; // a permission callout shows its guide: the workspace is tall enough for it

    ui::View body() const;
    // Whether a workspace is tall enough for a permission's guide.
    static bool showsGuide(WorkspaceMetrics const& metrics);
    friend bool operator==(HomeBlockingCallout const&, HomeBlockingCallout const&) = default;
};

// No usable engine: install the on-device engine, or, when it is installed already, open the settings.
struct EngineSetupCallout {
    bool embedded = true;

    ui::View body() const;
    friend bool operator==(EngineSetupCallout const&, EngineSetupCallout const&) = default;
};

// A spoken command's result waiting for confirmation: the text before and after, then cancel or replace.
struct SelectionCommandPreviewCard {
    SelectionCommandPreview preview;
    bool embedded = true;

    ui::View body() const;
    // The replace button's title for the scope ("Remplacer le champ" for a field).
    static std::string replaceTitle(CommandScope scope);
    friend bool operator==(SelectionCommandPreviewCard const&, SelectionCommandPreviewCard const&) = default;
};

// A failed dictation's message, shown as text, with a retry that starts a dictation again.
struct DictationFailureBanner {
    std::string message;
    bool embedded = true;

    ui::View body() const;
    friend bool operator==(DictationFailureBanner const&, DictationFailureBanner const&) = default;
};

// The free-standing cards' chrome: padded 16, full width, the raised surface rounded 12 with a hairline; nothing
// when not `enabled`.
ui::View optionalEditorialCard(ui::View content, bool enabled);

} // namespace lumora
