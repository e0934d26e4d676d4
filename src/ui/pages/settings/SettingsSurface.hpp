#pragma once

#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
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
    ui::State<std::string> searchQuery { std::string() };
    ui::State<int> searchMatchCount { 0 };

    ui::View body() const;
    friend bool operator==(SettingsSurface const& a, SettingsSurface const& b) { return a.syncStatus == b.syncStatus; }
};

// The title, the search field and the tab bar above the surface's content. Each part is kept whole while what it
// draws is unchanged: a keystroke makes the search field again, a tab change the tab bar.
struct SettingsSurfaceHeader {
    ui::Binding<std::string> searchQuery;
    ui::Binding<SettingsTab> selection;
    bool compact = false;
    // What the bindings held when the surface ran; the bindings reach the surface's same state at every run.
    std::string shownQuery;
    SettingsTab shownTab = SettingsTab::general;

    ui::View body() const;
    friend bool operator==(SettingsSurfaceHeader const& a, SettingsSurfaceHeader const& b)
    {
        return a.compact == b.compact && a.shownQuery == b.shownQuery && a.shownTab == b.shownTab;
    }
};

// The page's title and subtitle.
struct SettingsSurfaceHeading {
    ui::View body() const;
    friend bool operator==(SettingsSurfaceHeading const&, SettingsSurfaceHeading const&) = default;
};

// The search field, showing `shownQuery`, which `searchQuery` holds.
struct SettingsSearchBox {
    ui::Binding<std::string> searchQuery;
    std::string shownQuery;

    ui::View body() const;
    friend bool operator==(SettingsSearchBox const& a, SettingsSearchBox const& b)
    {
        return a.shownQuery == b.shownQuery;
    }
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
