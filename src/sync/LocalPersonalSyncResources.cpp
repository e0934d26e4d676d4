/*
 * Turns the items of a library into typed resources, each an identifier and a flat payload of
 * strings. Identifiers come from hashed text, lower-case UUIDs or a fixed name, so an unchanged
 * item gets the same one at every call. The list function walks the families in turn and shares
 * one alias index among the dictionary words; the overload for the published state first wraps it
 * in references. A note over the limits leaves only its key, in a separate set.
 */
#include "sync/LocalPersonalSyncResources.hpp"

#include "library/LibraryState.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "sync/PersonalSyncKeys.hpp"

#include <unordered_map>

namespace lumora {
namespace {

constexpr std::size_t maximumNoteEntries = 20;
constexpr std::size_t maximumNoteValueCharacters = 12'000;
constexpr std::size_t maximumNoteCharacters = 20'000;

// An identifier derived from a name: the prefix and the SHA-256 of the name in lower case.
std::string hashedName(std::string_view prefix, std::string_view name)
{
    // "Paris" and "paris" get the same identifier under one prefix, so two words that differ only
    // in case share a resource key.
    return std::string(prefix) + sha256Hex(text::lowercased(name));
}

// The spoken form of each written word, by the word case-folded: the first alias in the map's order wins, as a scan
// of the aliases for each word would find, in one pass over them for the whole list.
class DictionaryAliasIndex {
public:
    explicit DictionaryAliasIndex(std::map<std::string, std::string> const& aliases)
    {
        spokenForms_.reserve(aliases.size());
        for (auto const& [spoken, written] : aliases) {
            // try_emplace keeps the entry already there: with the aliases "kay" to "K" and "quay"
            // to "k", the folded key "k" keeps "kay", which comes first in the map.
            spokenForms_.try_emplace(text::foldCase(written), &spoken);
        }
    }

    std::string spokenForm(std::string const& word) const
    {
        auto const found = spokenForms_.find(text::foldCase(word));
        return found == spokenForms_.end() ? std::string() : *found->second;
    }

private:
    // The values point at keys inside the alias map given to the constructor, so that map must
    // outlive the index and keep those entries.
    std::unordered_map<std::string, std::string const*> spokenForms_;
};

// What the dictionary words of one list have in common, built once for all of them. It borrows the
// starred set as well as the alias map, so it must not outlive the library content.
struct DictionaryContext {
    DictionaryAliasIndex aliases;
    std::string language;
    std::set<std::string> const& starred;
};

LocalPersonalSyncResource dictionaryAliasResource(DictionaryContext const& context, std::string const& word)
{
    // The two lookups differ: the spoken form is found ignoring case, the star only by exact
    // spelling, so "Paris" is not starred by an entry "paris". A word without an alias still gets
    // a "pronunciation" entry, an empty one.
    return { PersonalSyncResourceType::dictionaryAlias, hashedName("term:", word),
        { { "term", word }, { "pronunciation", context.aliases.spokenForm(word) }, { "language", context.language },
            { "starred", context.starred.contains(word) ? "true" : "false" } } };
}

LocalPersonalSyncResource snippetResource(Snippet const& snippet)
{
    auto id = lowerCaseUUIDText(snippet.id);
    return { PersonalSyncResourceType::snippet, id,
        { { "id", id }, { "trigger", snippet.trigger }, { "content", snippet.content } } };
}

LocalPersonalSyncResource globalStyleResource(WritingStyle style)
{
    // Global, category and application styles, transforms and samples all share this resource
    // type; the "kind" entry tells them apart.
    return { PersonalSyncResourceType::styleProfile, std::string(globalStyleResourceID),
        { { "kind", "global" }, { "style", std::string(rawValue(style)) } } };
}

LocalPersonalSyncResource categoryStyleResource(CategoryStyleProfile const& profile)
{
    std::string category(rawValue(profile.category));
    // The category's raw value is hashed as it is, without the lower-casing of hashedName.
    return { PersonalSyncResourceType::styleProfile, "category:" + sha256Hex(category),
        { { "kind", "category" }, { "category", category }, { "style", std::string(rawValue(profile.style)) } } };
}

// The limits themselves still pass: 20 entries are accepted, 21 are not. Keys count towards the
// total, so a text of 12,000 characters and a title of 8,000 each fit, yet together with their
// keys they exceed 20,000.
bool exceedsNoteLimits(PersonalSyncPayload const& payload)
{
    if (payload.size() > maximumNoteEntries) {
        return true;
    }
    std::size_t total = 0;
    bool valueTooLong = false;
    for (auto const& [key, value] : payload) {
        auto const valueCharacters = text::graphemeCount(value);
        valueTooLong = valueTooLong || valueCharacters > maximumNoteValueCharacters;
        total += text::graphemeCount(key) + valueCharacters;
    }
    return valueTooLong || total > maximumNoteCharacters;
}

} // namespace

std::set<std::string> const& scratchpadNoteCoreKeys()
{
    static std::set<std::string> const keys { "id", "title", "text", "updated_at" };
    return keys;
}

PersonalLibraryContent personalLibraryContent(LibraryState const& library)
{
    // Apart from the language mode and the active style, the result holds references, so it must
    // not outlive the library it was made from.
    return { *library.dictionaryWords, *library.starredDictionaryWords, *library.dictionaryAliases,
        *library.languageMode, *library.snippets, *library.activeStyle, *library.applicationStyleProfiles,
        *library.categoryStyleProfiles, *library.customTransforms, *library.writingSamples, *library.scratchpadNotes };
}

LocalPersonalSyncResource dictionaryAliasResource(LibraryState const& library, std::string const& word)
{
    // Indexes every alias for a single word; for many words the list function is cheaper, as it
    // builds one context for all.
    DictionaryContext const context { DictionaryAliasIndex(*library.dictionaryAliases),
        localeIdentifier(*library.languageMode), *library.starredDictionaryWords };
    return dictionaryAliasResource(context, word);
}

LocalPersonalSyncResource applicationStyleResource(ApplicationStyleProfile const& profile)
{
    // Only the identifier ignores case; the payload keeps the bundle identifier as it is spelled
    // in the profile.
    return { PersonalSyncResourceType::styleProfile, hashedName("app:", profile.bundleIdentifier),
        { { "kind", "application" }, { "bundle_id", profile.bundleIdentifier },
            { "application_name", profile.applicationName }, { "style", std::string(rawValue(profile.style)) } } };
}

LocalPersonalSyncResource transformResource(CustomTransform const& transform)
{
    auto id = lowerCaseUUIDText(transform.id);
    // The prefix keeps a transform and a writing sample apart even if their UUIDs were equal,
    // since both have the same resource type.
    return { PersonalSyncResourceType::styleProfile, "transform:" + id,
        { { "kind", "transform" }, { "id", id }, { "name", transform.name },
            { "instruction", transform.instruction } } };
}

LocalPersonalSyncResource writingSampleResource(WritingSample const& sample)
{
    auto id = lowerCaseUUIDText(sample.id);
    return { PersonalSyncResourceType::styleProfile, "sample:" + id,
        { { "kind", "sample" }, { "id", id }, { "title", sample.title }, { "text", sample.text } } };
}

PersonalSyncPayload scratchpadNoteSyncPayload(ScratchpadNote const& note)
{
    PersonalSyncPayload payload { { "id", lowerCaseUUIDText(note.id) }, { "title", note.title }, { "text", note.text },
        { "updated_at", text::formatISO8601(note.updatedAt) } };
    if (note.syncExtras) {
        // A core key keeps the note's own value.
        payload.insert(note.syncExtras->begin(), note.syncExtras->end());
    }
    return payload;
}

std::optional<LocalPersonalSyncResource> scratchpadNoteResource(ScratchpadNote const& note)
{
    auto payload = scratchpadNoteSyncPayload(note);
    // The extras are measured too: the four core entries and 17 extras under other keys make 21,
    // and the note is left out.
    if (exceedsNoteLimits(payload)) {
        return std::nullopt;
    }
    return LocalPersonalSyncResource { PersonalSyncResourceType::scratchpadNote, lowerCaseUUIDText(note.id),
        std::move(payload) };
}

LocalPersonalSyncResourceList localPersonalSyncResources(PersonalLibraryContent const& library)
{
    LocalPersonalSyncResourceList list;
    auto& resources = list.resources;
    auto const& words = library.dictionaryWords;
    // The 1 stands for the global style. Oversized notes are counted although they add no
    // resource, so this is an upper bound.
    resources.reserve(words.size() + library.snippets.size() + 1 + library.applicationStyleProfiles.size()
        + library.categoryStyleProfiles.size() + library.customTransforms.size() + library.writingSamples.size()
        + library.scratchpadNotes.size());
    DictionaryContext const dictionary { DictionaryAliasIndex(library.dictionaryAliases),
        localeIdentifier(library.languageMode), library.starredDictionaryWords };
    // The order matters to callers when two resources share a key, as "Paris" and "paris" do:
    // plannedUpserts sends the later one, while Merge::localPayload reads the first.
    for (auto const& word : words) {
        resources.push_back(dictionaryAliasResource(dictionary, word));
    }
    for (auto const& snippet : library.snippets) {
        resources.push_back(snippetResource(snippet));
    }
    resources.push_back(globalStyleResource(library.activeStyle));
    for (auto const& profile : library.applicationStyleProfiles) {
        resources.push_back(applicationStyleResource(profile));
    }
    for (auto const& profile : library.categoryStyleProfiles) {
        resources.push_back(categoryStyleResource(profile));
    }
    for (auto const& transform : library.customTransforms) {
        resources.push_back(transformResource(transform));
    }
    for (auto const& sample : library.writingSamples) {
        resources.push_back(writingSampleResource(sample));
    }
    for (auto const& note : library.scratchpadNotes) {
        if (auto resource = scratchpadNoteResource(note)) {
            resources.push_back(std::move(*resource));
        } else {
            // The key is built from the same type and lower-case UUID as the resource would have.
            // plannedDeletions needs it: a note agreed earlier that has since outgrown the limits
            // would otherwise look deleted here.
            list.oversizedNoteKeys.insert(
                personalSyncResourceKey(PersonalSyncResourceType::scratchpadNote, lowerCaseUUIDText(note.id)));
        }
    }
    return list;
}

LocalPersonalSyncResourceList localPersonalSyncResources(LibraryState const& library)
{
    // The temporary content lasts until the call returns, which is enough because the list owns
    // its strings.
    return localPersonalSyncResources(personalLibraryContent(library));
}

} // namespace lumora
