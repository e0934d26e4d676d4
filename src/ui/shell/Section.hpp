#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/LocalizedCatalog.hpp"

namespace lumora {

// The main window's sections; the raw value is the case name.
enum class Section {
    home,
    activity,
    dictionary,
    snippets,
    styles,
    modes,
    transforms,
    scratchpad,
    transcribeFile,
    meetings,
    team,
    diagnostics,
    settings,
};

// The sidebar groups in declaration order; the raw value is the case name.
enum class NavigationGroup { essential, activity, library, create, team };

std::span<Section const> allSections();
std::string_view rawValue(Section section);
// Exact, case-sensitive match of a raw value.
std::optional<Section> sectionFromRaw(std::string_view raw);
// "nav.section." followed by the raw value.
std::string titleKey(Section section);
std::string_view symbolName(Section section);
// The members of every group, group after group: the eleven sections the sidebar lists.
std::span<Section const> navigationOrder();
// The group a section belongs to; diagnostics and settings belong to none.
std::optional<NavigationGroup> navigationGroup(Section section);
// The title in the interface language, looked up at each call; a key the catalog lacks shows itself.
std::string title(Section section);
std::string title(Section section, std::string_view language, LocalizedCatalog::Entries const& catalog);

std::span<NavigationGroup const> allNavigationGroups();
std::string_view rawValue(NavigationGroup group);
std::optional<NavigationGroup> navigationGroupFromRaw(std::string_view raw);
// "nav.group." followed by the raw value, except the library group's "nav.group.customize".
std::string_view titleKey(NavigationGroup group);
std::span<Section const> sections(NavigationGroup group);
Section firstSection(NavigationGroup group);
// The group's 1-based position as text while it is 9 or less: what Command is typed with to open it.
std::optional<std::string> shortcutDigit(NavigationGroup group);
std::string title(NavigationGroup group);
std::string title(NavigationGroup group, std::string_view language, LocalizedCatalog::Entries const& catalog);

} // namespace lumora
