/*
 * Chooses which page fills the main window's page area. Workspace::body() reads the selected
 * section from the model and splits home from the rest; FreeWorkspace::body() reads it again and
 * maps each other section to its page view. No choice is stored here, so changing selectedSection
 * on the model is what changes the page.
 */
#include "ui/shell/Workspace.hpp"

#include <optional>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/activity/ActivityPage.hpp"
#include "ui/pages/diagnostics/DiagnosticsPage.hpp"
#include "ui/pages/files/TranscribeFileView.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/pages/library/DictationModesView.hpp"
#include "ui/pages/library/DictionaryPage.hpp"
#include "ui/pages/library/ScratchpadPage.hpp"
#include "ui/pages/library/SnippetsPage.hpp"
#include "ui/pages/library/WritingStylesView.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"
#include "ui/pages/settings/SettingsSyncStatus.hpp"
#include "ui/pages/team/TeamPage.hpp"
#include "ui/pages/transforms/TransformsPage.hpp"
#include "ui/shell/PendingPage.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

ui::View Workspace::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    if (*model->selectedSection == Section::home)
        return ui::View(HomeWorkspace {}).frame(ui::filling());
    return ui::View(FreeWorkspace {}).frame(ui::filling());
}

ui::View FreeWorkspace::body() const
{
    auto const section = *ui::environmentObject<LumoraModel>()->selectedSection;
    switch (section) {
    case Section::home:
        // Workspace sends home to HomeWorkspace before it gets here, so the empty group only
        // completes the switch.
        return ui::group({});
    case Section::activity:
        return ui::View(ActivityPage {}).id("page-activity");
    case Section::settings: {
        auto const& model = *ui::environmentObject<LumoraModel>();
        // The sync status is worked out during this body(), from the account's sync engine and the
        // current locale, and the page is built with the result.
        return ui::View(
            ProductPages::Settings { settingsSyncStatus(model.account().syncEngine, ui::environment(ui::env::locale)) })
            .id("page-settings");
    }
    case Section::modes:
        // The identifiers follow the same pattern as PendingPage, "page-" plus the raw value, so
        // page-modes stays the same whichever view stands for the section.
        return ui::View(DictationModesPage {}).accessibilityIdentifier("page-modes").id("page-modes");
    case Section::styles:
        return ui::View(WritingStylesView {}).accessibilityIdentifier("page-styles").id("page-styles");
    case Section::transforms:
        return ProductPages::Transforms {};
    case Section::scratchpad:
        return ui::View(ScratchpadPage {}).id("page-scratchpad");
    case Section::dictionary:
        return ProductPages::Dictionary {};
    case Section::snippets:
        return ProductPages::Snippets {};
    case Section::transcribeFile:
        return ui::View(transcribeFileView(*ui::environmentObject<LumoraModel>())).id("page-transcribeFile");
    case Section::meetings:
        return ProductPages::Meetings {};
    case Section::team:
        return ProductPages::Team {};
    case Section::diagnostics:
        return ui::View(DiagnosticsPage {}).id("page-diagnostics");
    // A section without a case of its own lands on the placeholder, which finds title, symbol and
    // detail from the section alone. A new enumerator can therefore be shown before its page
    // exists, provided the tables in Section.cpp have its entry, since their at() throws
    // otherwise.
    default:
        return PendingPage { section, std::nullopt };
    }
}

} // namespace lumora
