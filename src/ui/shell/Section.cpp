/*
 * Holds the fixed tables behind the main window's navigation and the lookups over them. A section
 * or group is cast to its enumerator's position and used to index parallel arrays of raw values,
 * symbols, title keys and slices, so those tables must stay in declaration order. Going the other
 * way, from raw text to a value or from a section to its group, is a linear search that returns
 * nullopt when nothing matches. Titles go from key to text through LocalizedCatalog, with the
 * language and catalog either passed in or taken from the shared state.
 */
#include "ui/shell/Section.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

constexpr std::array<Section, 13> sectionList { Section::home, Section::activity, Section::dictionary,
    Section::snippets, Section::styles, Section::modes, Section::transforms, Section::scratchpad,
    Section::transcribeFile, Section::meetings, Section::team, Section::diagnostics, Section::settings };
// Entry n belongs to enumerator n of Section: snippets is 3 and so reads "snippets". A new section
// needs its entry at the same position here and in sectionSymbols, or the later ones are shifted.
constexpr std::array<std::string_view, 13> sectionRaws { "home", "activity", "dictionary", "snippets", "styles",
    "modes", "transforms", "scratchpad", "transcribeFile", "meetings", "team", "diagnostics", "settings" };
constexpr std::array<std::string_view, 13> sectionSymbols { "square.grid.2x2", "clock.arrow.circlepath", "book",
    "text.badge.plus", "textformat.size", "slider.horizontal.3", "wand.and.stars", "note.text", "waveform.badge.plus",
    "person.wave.2", "person.2", "stethoscope", "gearshape" };

constexpr std::array<NavigationGroup, 5> groupList { NavigationGroup::essential, NavigationGroup::activity,
    NavigationGroup::library, NavigationGroup::create, NavigationGroup::team };
constexpr std::array<std::string_view, 5> groupRaws { "essential", "activity", "library", "create", "team" };
constexpr std::array<std::string_view, 5> groupTitleKeys { "nav.group.essential", "nav.group.activity",
    "nav.group.customize", "nav.group.create", "nav.group.team" };

// The groups' members back to back, in navigation order; each group is a slice of it.
constexpr std::array<Section, 11> grouped { Section::home, Section::activity, Section::dictionary, Section::snippets,
    Section::styles, Section::modes, Section::transforms, Section::scratchpad, Section::transcribeFile,
    Section::meetings, Section::team };
struct Slice {
    std::size_t first, count;
};
// The counts add up to the eleven entries of grouped, and each slice starts where the previous one
// ends. create is { 6, 4 }, which covers transforms, scratchpad, transcribeFile and meetings;
// inserting a section into a group also moves the start of the slices after it.
constexpr std::array<Slice, 5> groupSlices { Slice { 0, 1 }, Slice { 1, 1 }, Slice { 2, 4 }, Slice { 6, 4 },
    Slice { 10, 1 } };

std::size_t indexOf(Section section) { return static_cast<std::size_t>(section); }
std::size_t indexOf(NavigationGroup group) { return static_cast<std::size_t>(group); }

} // namespace

std::span<Section const> allSections() { return sectionList; }
// at() throws std::out_of_range for a value cast from outside the enum, where operator[] would be
// undefined.
std::string_view rawValue(Section section) { return sectionRaws.at(indexOf(section)); }

std::optional<Section> sectionFromRaw(std::string_view raw)
{
    for (auto section : sectionList) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

std::string titleKey(Section section) { return "nav.section." + std::string(rawValue(section)); }
std::string_view symbolName(Section section) { return sectionSymbols.at(indexOf(section)); }
std::span<Section const> navigationOrder() { return grouped; }

std::optional<NavigationGroup> navigationGroup(Section section)
{
    // Membership is derived from the slices, so there is no second table to keep in step with
    // them.
    for (auto group : groupList) {
        auto const members = sections(group);
        if (std::find(members.begin(), members.end(), section) != members.end()) {
            return group;
        }
    }
    return std::nullopt;
}

std::string title(Section section)
{
    return title(section, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

std::string title(Section section, std::string_view language, LocalizedCatalog::Entries const& catalog)
{
    return LocalizedCatalog::text(titleKey(section), language, catalog);
}

std::span<NavigationGroup const> allNavigationGroups() { return groupList; }
std::string_view rawValue(NavigationGroup group) { return groupRaws.at(indexOf(group)); }

std::optional<NavigationGroup> navigationGroupFromRaw(std::string_view raw)
{
    for (auto group : groupList) {
        if (rawValue(group) == raw) {
            return group;
        }
    }
    return std::nullopt;
}

std::string_view titleKey(NavigationGroup group) { return groupTitleKeys.at(indexOf(group)); }

std::span<Section const> sections(NavigationGroup group)
{
    auto const slice = groupSlices.at(indexOf(group));
    return std::span<Section const>(grouped).subspan(slice.first, slice.count);
}

Section firstSection(NavigationGroup group)
{
    auto const members = sections(group);
    // front() on an empty span is undefined, so a group whose count is 0 would give home instead.
    return members.empty() ? Section::home : members.front();
}

std::optional<std::string> shortcutDigit(NavigationGroup group)
{
    auto const found = std::find(groupList.begin(), groupList.end(), group);
    // The index is zero-based and the digit one-based: library is at 2 and gives "3". Index 8
    // gives "9", the last single digit; a tenth group would get none.
    auto const index = found - groupList.begin();
    if (found == groupList.end() || index > 8) {
        return std::nullopt;
    }
    return std::to_string(index + 1);
}

std::string title(NavigationGroup group)
{
    return title(group, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

std::string title(NavigationGroup group, std::string_view language, LocalizedCatalog::Entries const& catalog)
{
    return LocalizedCatalog::text(titleKey(group), language, catalog);
}

} // namespace lumora
