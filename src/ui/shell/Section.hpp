#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The sidebar groups in declaration order.
enum class NavigationGroup { essential, activity, library, create, team };

std::span<Section const> allSections();
std::string_view rawValue(Section section);
std::optional<Section> sectionFromRaw(std::string_view raw);
// "nav.section." followed by the raw value.
std::string titleKey(Section section);

std::span<NavigationGroup const> allNavigationGroups();
Section firstSection(NavigationGroup group);

} // namespace lumora
