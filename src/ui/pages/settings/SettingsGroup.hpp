#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.hpp"

namespace lumora {

// The titled card a settings tab presents its rows in. Under a settings search (the environment's
// `settingsSearchState`, else its `settingsSearchQuery`) it shows only when its title or subtitle contains the trimmed
// query, then reports one match; hidden, it takes no room and reports nothing. Its content and action are never
// searched.
struct SettingsGroup {
    std::optional<std::string> title; // already localised
    std::optional<std::string> subtitle;
    std::optional<ui::View> action; // at the trailing end of the header line
    double spacing = 0; // between the items of the content
    std::vector<ui::View> content;

    // The search rule for the environment's query; only valid inside a body.
    bool matchesSearch() const;
    ui::View body() const;
    // Equal when made from the same descriptions: a tab replaying its last description keeps its groups, and a new
    // query runs the search rule alone.
    friend bool operator==(SettingsGroup const& a, SettingsGroup const& b);
};

// A group of a tab's column: its title and subtitle the catalog texts of the keys in the interface language, its
// items 12 points apart.
SettingsGroup settingsGroup(std::string_view titleKey, std::string_view subtitleKey, std::vector<ui::View> content);

// A group a search hides: no room and no match, the same node from one query to the next.
struct SettingsHiddenGroup {
    ui::View body() const;
    friend bool operator==(SettingsHiddenGroup const&, SettingsHiddenGroup const&) = default;
};

// A shown group: its header line and its card, made again only when what it holds is.
struct SettingsGroupCard {
    SettingsGroup group;
    bool searching = false; // reports a match

    ui::View body() const;
    friend bool operator==(SettingsGroupCard const&, SettingsGroupCard const&) = default;
};

// The small title line above a group: its title in capitals, announced as given.
struct SettingsGroupHeader {
    std::string title;

    ui::View body() const;
    friend bool operator==(SettingsGroupHeader const&, SettingsGroupHeader const&) = default;
};

// A group's header line: its title and subtitle, then its action at the trailing end.
struct SettingsGroupHeading {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<ui::View> action;

    ui::View body() const;
    friend bool operator==(SettingsGroupHeading const& a, SettingsGroupHeading const& b);
};

} // namespace lumora
