#pragma once

#include "app/ApplicationStyleProfile.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/LanguageMode.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/Snippet.hpp"
#include "app/WritingSample.hpp"
#include "app/WritingStyle.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"
#include "sync/LocalPersonalSyncResources.hpp"
#include "sync/PersonalSyncPayload.hpp"
#include "sync/PersonalSyncResource.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumora {

class LibraryState;

// The part of the library that pulled resources change, copied out of the published state for one merge and
// written back once at its end: a pass that applies thousands of resources neither copies nor publishes a list per
// resource. The merge runs on the main actor without a wait, so nobody sees the lists in between; what they hold
// after each applied resource is what applying it to the published state would give, sorted lists included.
// No input fails: a payload that cannot be used changes nothing.
class PersonalSyncLibrary {
public:
    explicit PersonalSyncLibrary(LibraryState const& library);

    // Writes back every list that changed.
    void publish(LibraryState& library);
    // The content as local resources are built from it.
    PersonalLibraryContent content();
    // Counts the changes made so far: equal counts, equal content.
    std::uint64_t revision() const { return revision_; }
    // Whether an applied transform replaced one of the library's (whose shortcut it drops) or one was removed.
    bool transformsChanged() const { return transformsChanged_; }

    // A tombstone removes, anything else goes to the applier of its type, with the resource's own payload when it
    // has one, else with `payload`.
    void applyPersonalSyncResource(PersonalSyncResource const& resource, PersonalSyncPayload const& payload);
    void removePersonalSyncResource(
        PersonalSyncResourceType type, std::string const& resourceID, PersonalSyncPayload const& payload);
    void applyDictionaryAliasPayload(PersonalSyncPayload const& payload);
    void applySnippetPayload(PersonalSyncPayload const& payload, std::string const& resourceID);
    // By the payload's "kind": "global", "application", "category", "transform" or "sample".
    void applyStyleProfilePayload(PersonalSyncPayload const& payload);
    void applyApplicationStylePayload(PersonalSyncPayload const& payload);
    void applyCategoryStylePayload(PersonalSyncPayload const& payload);
    void applyTransformPayload(PersonalSyncPayload const& payload);
    void applyWritingSamplePayload(PersonalSyncPayload const& payload);
    void applyScratchpadNotePayload(PersonalSyncPayload const& payload, std::string const& resourceID, Date occurredAt);

    // Whether the applier of the type would make or change an item from this payload: what it refuses (a kind
    // this version does not know, a missing field) is never an item here.
    static bool accepts(
        PersonalSyncResourceType type, PersonalSyncPayload const& payload, std::string const& resourceID);

private:
    std::string const& sortKey(std::string const& text);
    bool sortsBefore(std::string const& a, std::string const& b) { return sortKey(a) < sortKey(b); }
    void sortWordsIfDue();
    // Sorted by trigger as after every applied snippet; appends wait at the end until a read or an update.
    void settleSnippets();
    void sortSnippetsFully();
    void placeSnippet(std::size_t index);
    void removeNote(UUID const& id);

    std::vector<std::string> dictionaryWords_;
    std::set<std::string> starredDictionaryWords_;
    std::map<std::string, std::string> dictionaryAliases_;
    LanguageMode languageMode_;
    std::vector<Snippet> snippets_;
    WritingStyle activeStyle_;
    std::vector<ApplicationStyleProfile> applicationStyleProfiles_;
    std::vector<CategoryStyleProfile> categoryStyleProfiles_;
    std::vector<CustomTransform> customTransforms_;
    std::vector<WritingSample> writingSamples_;
    std::vector<ScratchpadNote> scratchpadNotes_;
    std::optional<UUID> selectedScratchpadNoteID_;
    std::string scratchpad_;

    // How many items carry each case-folded word, identifier or bundle: most lookups find none and scan nothing.
    std::unordered_map<std::string, std::size_t> foldedWords_;
    std::unordered_map<UUID, std::size_t> snippetIDs_;
    std::unordered_map<UUID, std::size_t> transformIDs_;
    std::unordered_map<UUID, std::size_t> sampleIDs_;
    std::unordered_map<UUID, std::size_t> noteIDs_;
    std::unordered_map<std::string, std::size_t> bundles_;
    std::unordered_map<std::string, std::string> sortKeys_;
    std::string sortLocale_;
    // Words stay in stored order until read: a stable sort of the words after the last applied alias orders them
    // as one sort after each would.
    bool wordsSortDue_ = false;
    bool snippetsSorted_ = false;
    std::size_t unplacedSnippets_ = 0; // appended at the end since the list was last sorted

    std::uint64_t revision_ = 0;
    bool transformsChanged_ = false;
    bool wordsChanged_ = false;
    bool snippetsChanged_ = false;
    bool stylesChanged_ = false;
    bool samplesChanged_ = false;
    bool notesChanged_ = false;
};

// The entries of a pulled note's payload that are not core keys; nothing when there are none.
std::optional<std::map<std::string, std::string>> scratchpadNoteSyncExtras(PersonalSyncPayload const& payload);

} // namespace lumora
