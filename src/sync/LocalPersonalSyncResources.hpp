#pragma once

#include "app/ApplicationStyleProfile.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/LanguageMode.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/Snippet.hpp"
#include "app/WritingSample.hpp"
#include "app/WritingStyle.hpp"
#include "sync/LocalPersonalSyncResource.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class LibraryState;

// The library as personal sync sends it, built anew from the published state at every call (main actor).
struct LocalPersonalSyncResourceList {
    // Dictionary aliases, snippets, the global style, application and category styles, transforms, writing samples
    // and scratchpad notes, each family in stored order; nothing deduplicated or sorted.
    std::vector<LocalPersonalSyncResource> resources;
    // The resource keys of notes left out for their size. They still exist here, so the pass must not delete
    // them remotely.
    std::set<std::string> oversizedNoteKeys;
};

// What personal sync reads of a library: the published state, or the copy a sync pass changes while it merges.
struct PersonalLibraryContent {
    std::vector<std::string> const& dictionaryWords;
    std::set<std::string> const& starredDictionaryWords;
    std::map<std::string, std::string> const& dictionaryAliases;
    LanguageMode languageMode;
    std::vector<Snippet> const& snippets;
    WritingStyle activeStyle;
    std::vector<ApplicationStyleProfile> const& applicationStyleProfiles;
    std::vector<CategoryStyleProfile> const& categoryStyleProfiles;
    std::vector<CustomTransform> const& customTransforms;
    std::vector<WritingSample> const& writingSamples;
    std::vector<ScratchpadNote> const& scratchpadNotes;
};

PersonalLibraryContent personalLibraryContent(LibraryState const& library);

// The global writing style's identifier on every device: lower case, so its key never differs by case.
inline constexpr std::string_view globalStyleResourceID = "global-style";

// The four payload keys a note fills from its own fields: "id", "title", "text", "updated_at".
std::set<std::string> const& scratchpadNoteCoreKeys();

LocalPersonalSyncResourceList localPersonalSyncResources(PersonalLibraryContent const& library);
LocalPersonalSyncResourceList localPersonalSyncResources(LibraryState const& library);

// A word's alias: its spoken form is the first alias, in the map's order, written as the word ignoring case.
LocalPersonalSyncResource dictionaryAliasResource(LibraryState const& library, std::string const& word);
LocalPersonalSyncResource applicationStyleResource(ApplicationStyleProfile const& profile);
LocalPersonalSyncResource transformResource(CustomTransform const& transform);
LocalPersonalSyncResource writingSampleResource(WritingSample const& sample);

// A note's payload before the limits: the core keys, then the extras whose keys are not core keys.
PersonalSyncPayload scratchpadNoteSyncPayload(ScratchpadNote const& note);
// Nothing when the payload has more than 20 entries, a value over 12,000 characters or more than 20,000 characters
// in all its keys and values (characters as a person counts them).
std::optional<LocalPersonalSyncResource> scratchpadNoteResource(ScratchpadNote const& note);

} // namespace lumora
