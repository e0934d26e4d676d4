#pragma once

#include <memory>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/settings/SettingsSearchState.hpp"
#include "ui/pages/settings/SettingsTab.hpp"

namespace lumora {

// The settings section's whole page: a header with the title, the search field and the tab bar, then the selected
// tab's content or, while the trimmed query is not empty, the groups of all five tabs that match it, with an empty
// state when none does. Keeps only the tab, the query and the last match count, and stores none of them; each
// new request to open the settings returns it to the general tab without a query. Needs the LumoraModel in the
// environment. Main actor.
struct SettingsSurface {
    std::string syncStatus;

    static constexpr SettingsTab openingTab = SettingsTab::general;
    ui::State<SettingsTab> tab { openingTab };
    // The query, with whether it searches and what it matches: read where each is drawn, so that a keystroke
    // redraws the field, and the groups only when their match changes.
    ui::State<std::shared_ptr<SettingsSearchState>> search { std::make_shared<SettingsSearchState>() };
    ui::State<int> searchMatchCount { 0 };

    ui::View body() const;
    friend bool operator==(SettingsSurface const& a, SettingsSurface const& b) { return a.syncStatus == b.syncStatus; }
};

// The title, the search field and the tab bar above the surface's content. Each part is kept whole while what it
// draws is unchanged: a keystroke makes the search field again, a tab change the tab bar.
struct SettingsSurfaceHeader {
    std::shared_ptr<SettingsSearchState> search;
    ui::Binding<SettingsTab> selection;
    bool compact = false;
    // What the binding held when the surface ran; the binding reaches the surface's same state at every run.
    SettingsTab shownTab = SettingsTab::general;

    ui::View body() const;
    friend bool operator==(SettingsSurfaceHeader const& a, SettingsSurfaceHeader const& b)
    {
        return a.search == b.search && a.compact == b.compact && a.shownTab == b.shownTab;
    }
};

// The page's title and subtitle.
struct SettingsSurfaceHeading {
    ui::View body() const;
    friend bool operator==(SettingsSurfaceHeading const&, SettingsSurfaceHeading const&) = default;
};

// The search field over the surface's query.
struct SettingsSearchBox {
    std::shared_ptr<SettingsSearchState> search;

    ui::View body() const;
    friend bool operator==(SettingsSearchBox const&, SettingsSearchBox const&) = default;
};

// Below the header: the selected tab's content or, while a search runs, the groups of all five tabs that match it,
// with an empty state when none does.
struct SettingsSurfaceResults {
    SettingsTab tab = SettingsTab::general;
    std::string syncStatus;
    int matchCount = 0;
    std::shared_ptr<SettingsSearchState> search;

    ui::View body() const;
    friend bool operator==(SettingsSurfaceResults const&, SettingsSurfaceResults const&) = default;
};

// The five tabs as tiles, or as a menu when compact; `shownTab` is what `selection` held when the surface ran.
struct SettingsTabBar {
    ui::Binding<SettingsTab> selection;
    bool compact = false;
    SettingsTab shownTab = SettingsTab::general;

    ui::View body() const;
    friend bool operator==(SettingsTabBar const& a, SettingsTabBar const& b)
    {
        return a.compact == b.compact && a.shownTab == b.shownTab;
    }
};

// What one tab shows: the general groups on the general tab, then the tab's sections.
struct SettingsTabContent {
    SettingsTab tab = SettingsTab::general;
    std::string syncStatus;

    ui::View body() const;
    friend bool operator==(SettingsTabContent const&, SettingsTabContent const&) = default;
};

namespace ProductPages {

// The page of the settings section: the surface with the status text the main window computed.
struct Settings {
    std::string syncStatus;

    ui::View body() const;
    friend bool operator==(Settings const&, Settings const&) = default;
};

} // namespace ProductPages

} // namespace lumora
