#include "ui/shell/Section.hpp"

namespace lumora {
namespace {

constexpr std::array<Section, 13> sections { Section::home, Section::activity, Section::dictionary, Section::snippets,
    Section::styles, Section::modes, Section::transforms, Section::scratchpad, Section::transcribeFile,
    Section::meetings, Section::team, Section::diagnostics, Section::settings };
constexpr std::array<std::string_view, 13> sectionRaws { "home", "activity", "dictionary", "snippets", "styles",
    "modes", "transforms", "scratchpad", "transcribeFile", "meetings", "team", "diagnostics", "settings" };
constexpr std::array<NavigationGroup, 5> groups { NavigationGroup::essential, NavigationGroup::activity,
    NavigationGroup::library, NavigationGroup::create, NavigationGroup::team };
constexpr std::array<Section, 5> groupFirst { Section::home, Section::activity, Section::dictionary,
    Section::transforms, Section::team };

} // namespace

std::span<Section const> allSections() { return sections; }
std::string_view rawValue(Section section) { return sectionRaws.at(static_cast<std::size_t>(section)); }

std::optional<Section> sectionFromRaw(std::string_view raw)
{
    for (auto section : sections) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

std::string titleKey(Section section) { return "nav.section." + std::string(rawValue(section)); }

std::span<NavigationGroup const> allNavigationGroups() { return groups; }
Section firstSection(NavigationGroup group) { return groupFirst.at(static_cast<std::size_t>(group)); }

} // namespace lumora
