#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/activity/HistoryPage.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// The main window's root: the gate's screen (first run, account check, sign-in, password update or the
// workspace) under the newest unread announcement, in the accent tint and the chosen appearance, with the
// permission and join-workspace alerts. The model comes from the environment.
//
// The workspace lays out the sidebar, a divider and the page area; Escape anywhere in it lowers the command
// palette, a palette closed other than by its own navigation brings back the section it opened on, and each
// activation of the application refreshes the permissions and, signed in, the account.
struct ContentView {
    ui::AppStorage<bool> sidebarExpandedPreference { "workspace.sidebarExpanded", true };
    ui::State<std::optional<Section>> sectionBeforeCommandPalette;

    ui::View body() const;
    // Its properties name storage the graph keeps, not inputs: every value is the same view, so a change below it
    // does not draw the gate, the banner and the alerts again.
    friend bool operator==(ContentView const&, ContentView const&) { return true; }
};

// The workspace screen of the gate; ContentView's, shown only while the gate shows the workspace.
struct WorkspaceLayout {
    ui::Binding<bool> sidebarExpandedPreference;
    ui::Binding<std::optional<Section>> sectionBeforeCommandPalette;
    // What the sidebar's toggle does, the newest the layout was given: the sidebar compares equal across renders.
    ui::State<std::shared_ptr<std::function<void()>>> sidebarToggle = std::make_shared<std::function<void()>>();
    // The history page's work, kept across sections: going back to the history does not fold and group it again.
    ui::State<std::shared_ptr<HistoryPage::Worked>> historyWork = HistoryPage::newWorked();

    ui::View body() const;
};

// The screen shown while a saved session is being restored.
struct AccountCheckScreen {
    ui::View body() const;
};

} // namespace lumora
