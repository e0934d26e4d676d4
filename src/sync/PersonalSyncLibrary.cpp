/*
 * Applies pulled sync resources to a private copy of the library and hands back just the groups
 * that changed. The constructor copies the state and counts its words, identifiers and bundles, so
 * later lookups can skip scanning lists without a match. The apply and remove methods check their
 * payload, then raise revision_, set their group's flag and keep lists and counts in step. Sorting
 * of words and of appended snippets is put off until publish(), content() or a step that needs the
 * order. publish() moves the changed lists out, so it comes last.
 */
#include "sync/PersonalSyncLibrary.hpp"

#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "ui/pages/ApplicationCategory.hpp"

#include <algorithm>
#include <iterator>

namespace lumora {
namespace {

// A key present with empty text gives an empty string, not nothing, so callers that test just for
// presence accept it.
std::optional<std::string> payloadValue(PersonalSyncPayload const& payload, std::string const& key)
{
    auto const found = payload.find(key);
    return found == payload.end() ? std::nullopt : std::optional(found->second);
}

// A snippet's or note's identifier: the payload's "id" when it has one (no fall-back when that is not a UUID),
// else the resource's.
std::optional<UUID> itemID(PersonalSyncPayload const& payload, std::string const& resourceID)
{
    auto const found = payload.find("id");
    return UUID::parse(found == payload.end() ? resourceID : found->second);
}

// A transform's or sample's identifier, which only the payload gives.
std::optional<UUID> profileID(PersonalSyncPayload const& payload)
{
    return UUID::parse(payloadValue(payload, "id").value_or(""));
}

std::optional<WritingStyle> styleOf(PersonalSyncPayload const& payload)
{
    auto const style = payloadValue(payload, "style");
    return style ? writingStyleFromRaw(*style) : std::nullopt;
}

std::optional<ApplicationCategory> categoryOf(PersonalSyncPayload const& payload)
{
    auto const category = payloadValue(payload, "category");
    return category ? applicationCategoryFromRaw(*category) : std::nullopt;
}

// An internet date-time in whole seconds, with "Z" or an offset; fractional seconds make it unreadable.
std::optional<Date> noteDate(std::string const& text)
{
    if (text.find('.') != std::string::npos) {
        return std::nullopt;
    }
    return text::parseISO8601(text);
}

// Null when nothing matches. The pointer leads into the vector's storage, so it must not be kept
// across a later insertion or erasure.
template <class Item, class Match>
Item* firstMatch(std::vector<Item>& items, Match match)
{
    auto const found = std::find_if(items.begin(), items.end(), match);
    return found == items.end() ? nullptr : &*found;
}

// A missing key and a count of zero both mean "none held". Unlike operator[], find adds no entry
// while asking.
template <class Key>
bool anyCounted(std::unordered_map<Key, std::size_t> const& counts, Key const& key)
{
    auto const found = counts.find(key);
    return found != counts.end() && found->second > 0;
}

// Duplicates share one entry: two words that fold alike give one key with the count 2. Removals
// later erase all matching items at once and drop the entry whole, so counts are not taken down
// one by one.
template <class Item, class Key>
std::unordered_map<Key, std::size_t> countsOf(std::vector<Item> const& items, Key (*keyOf)(Item const&))
{
    std::unordered_map<Key, std::size_t> counts;
    counts.reserve(items.size());
    for (auto const& item : items) {
        ++counts[keyOf(item)];
    }
    return counts;
}

// The first item with the new one's identifier is replaced in place; without one the new item comes last.
template <class Item>
void replaceOrAppend(std::vector<Item>& items, std::unordered_map<UUID, std::size_t>& ids, Item item)
{
    // A counted identifier is taken as proof that firstMatch finds an item, since its result is
    // dereferenced without a null check. List and counts must therefore change together.
    if (anyCounted(ids, item.id)) {
        *firstMatch(items, [&](Item const& held) { return held.id == item.id; }) = std::move(item);
        return;
    }
    // Counted before the push, because item is moved from there and its identifier should not be
    // read afterwards.
    ++ids[item.id];
    items.push_back(std::move(item));
}

template <class Item>
UUID idOf(Item const& item)
{
    return item.id;
}

// Plain functions, because countsOf takes a function pointer and deduces its key type from it,
// which a lambda would not allow.
std::string bundleOf(ApplicationStyleProfile const& profile) { return profile.bundleIdentifier; }
std::string foldedWord(std::string const& word) { return text::foldCase(word); }

} // namespace

// Collects the payload entries whose keys a note has no field of its own for, so they can stay
// with the note. Gives nothing, not an empty map, when no such entry is left.
std::optional<std::map<std::string, std::string>> scratchpadNoteSyncExtras(PersonalSyncPayload const& payload)
{
    std::map<std::string, std::string> extras;
    for (auto const& [key, value] : payload) {
        if (!scratchpadNoteCoreKeys().contains(key)) {
            extras.emplace(key, value);
        }
    }
    return extras.empty() ? std::nullopt : std::optional(std::move(extras));
}

// Members are initialised in the order the class declares them, not the order written here. The
// count maps read the lists already copied into this object, so those lists must be declared
// before them.
PersonalSyncLibrary::PersonalSyncLibrary(LibraryState const& library)
    : dictionaryWords_(*library.dictionaryWords)
    , starredDictionaryWords_(*library.starredDictionaryWords)
    , dictionaryAliases_(*library.dictionaryAliases)
    , languageMode_(*library.languageMode)
    , snippets_(*library.snippets)
    , activeStyle_(*library.activeStyle)
    , applicationStyleProfiles_(*library.applicationStyleProfiles)
    , categoryStyleProfiles_(*library.categoryStyleProfiles)
    , customTransforms_(*library.customTransforms)
    , writingSamples_(*library.writingSamples)
    , scratchpadNotes_(*library.scratchpadNotes)
    , selectedScratchpadNoteID_(*library.selectedScratchpadNoteID)
    , scratchpad_(*library.scratchpad)
    , foldedWords_(countsOf(dictionaryWords_, &foldedWord))
    , snippetIDs_(countsOf(snippets_, &idOf<Snippet>))
    , transformIDs_(countsOf(customTransforms_, &idOf<CustomTransform>))
    , sampleIDs_(countsOf(writingSamples_, &idOf<WritingSample>))
    , noteIDs_(countsOf(scratchpadNotes_, &idOf<ScratchpadNote>))
    , bundles_(countsOf(applicationStyleProfiles_, &bundleOf))
    , sortLocale_(library::sortLocale())
{
}

// Groups without a change are not assigned, so the library keeps its own values there. Call it
// once and last: the changed lists are moved from, and a later apply or content() could not rely
// on them. The language mode is not written back, as the apply methods do not alter it.
void PersonalSyncLibrary::publish(LibraryState& library)
{
    // Words, stars and aliases share one flag because a single dictionary resource can touch all
    // three.
    if (wordsChanged_) {
        sortWordsIfDue();
        library.dictionaryWords = std::move(dictionaryWords_);
        library.starredDictionaryWords = std::move(starredDictionaryWords_);
        library.dictionaryAliases = std::move(dictionaryAliases_);
    }
    if (snippetsChanged_) {
        settleSnippets();
        library.snippets = std::move(snippets_);
    }
    if (stylesChanged_) {
        library.activeStyle = activeStyle_;
        library.applicationStyleProfiles = std::move(applicationStyleProfiles_);
        library.categoryStyleProfiles = std::move(categoryStyleProfiles_);
    }
    if (transformsChanged_) {
        library.customTransforms = std::move(customTransforms_);
    }
    if (samplesChanged_) {
        library.writingSamples = std::move(writingSamples_);
    }
    // The selection and the scratchpad text travel with the notes: removing the selected note
    // changes both, and updating it changes the text.
    if (notesChanged_) {
        library.scratchpadNotes = std::move(scratchpadNotes_);
        library.selectedScratchpadNoteID = selectedScratchpadNoteID_;
        library.scratchpad = std::move(scratchpad_);
    }
}

// Not const, because both pending orderings are settled first. Callers thus see words and snippets
// in the order publish() would hand over.
PersonalLibraryContent PersonalSyncLibrary::content()
{
    sortWordsIfDue();
    settleSnippets();
    return { dictionaryWords_, starredDictionaryWords_, dictionaryAliases_, languageMode_, snippets_, activeStyle_,
        applicationStyleProfiles_, categoryStyleProfiles_, customTransforms_, writingSamples_, scratchpadNotes_ };
}

// Works out a text's key once and keeps it, since sorting and searching compare the same texts
// again and again. The cache is keyed by the text itself, so a renamed trigger just looks up
// another entry. The keys stay comparable because sortLocale_ is set at construction.
std::string const& PersonalSyncLibrary::sortKey(std::string const& text)
{
    auto found = sortKeys_.find(text);
    if (found == sortKeys_.end()) {
        found = sortKeys_.emplace(text, text::localizedCaseInsensitiveSortKey(text, sortLocale_)).first;
    }
    return found->second;
}

// Applying many aliases costs one sort here instead of one after each. The sort is stable, so
// words that compare equal keep the order in which they came.
void PersonalSyncLibrary::sortWordsIfDue()
{
    if (!wordsSortDue_) {
        return;
    }
    std::stable_sort(dictionaryWords_.begin(), dictionaryWords_.end(),
        [this](std::string const& a, std::string const& b) { return sortsBefore(a, b); });
    wordsSortDue_ = false;
}

// Run when the first snippet is applied to a list not yet known to be sorted. From then on the
// list is a sorted front followed by unplacedSnippets_ appended snippets in arrival order, here
// none.
void PersonalSyncLibrary::sortSnippetsFully()
{
    std::stable_sort(snippets_.begin(), snippets_.end(),
        [this](Snippet const& a, Snippet const& b) { return sortsBefore(a.trigger, b.trigger); });
    snippetsSorted_ = true;
    unplacedSnippets_ = 0;
}

void PersonalSyncLibrary::settleSnippets()
{
    // A list not yet known to be sorted is left in its present order, so a removal alone does not
    // rearrange it.
    if (!snippetsSorted_ || unplacedSnippets_ == 0) {
        return;
    }
    // Each appended snippet would have gone after every snippet sorting with it, in the order they came.
    auto const byTrigger = [this](Snippet const& a, Snippet const& b) { return sortsBefore(a.trigger, b.trigger); };
    // With triggers a, d, c, b and two unplaced, the tail c, b is sorted to b, c and then merged
    // with a, d into a, b, c, d. On equal triggers the merge takes the front's snippet first.
    auto const tail = snippets_.end() - static_cast<std::ptrdiff_t>(unplacedSnippets_);
    std::stable_sort(tail, snippets_.end(), byTrigger);
    std::inplace_merge(snippets_.begin(), tail, snippets_.end(), byTrigger);
    unplacedSnippets_ = 0;
}

void PersonalSyncLibrary::placeSnippet(std::size_t index)
{
    // The list is sorted but for this snippet. A stable sort leaves the others in order and puts it after those
    // sorting before it, and among those sorting with it by where it stood.
    auto const count = snippets_.size() - 1;
    // Reads the list as if the snippet at index were taken out: with index 1, position 0 is
    // snippet 0 and position 1 is snippet 2.
    auto const other
        = [&](std::size_t at) -> std::string const& { return snippets_[at < index ? at : at + 1].trigger; };
    // This reference is held while further sortKey calls may add to the cache. sortKeys_ must
    // therefore be a container whose references survive insertion, as those of std::map and
    // std::unordered_map do.
    auto const& key = sortKey(snippets_[index].trigger);
    // Binary search over the other snippets. With upper false it counts those sorting before the
    // key, with upper true also those equal to it. The comparison has to agree with sortsBefore,
    // or a placed snippet would land elsewhere than a full sort puts it.
    auto bound = [&](bool upper) {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            auto const middle = low + (high - low) / 2;
            auto const& candidate = sortKey(other(middle));
            if (upper ? !(key < candidate) : candidate < key) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    };
    // Take triggers b, c, d and a last one just changed to c, at index 3. The bounds are 1 and 2,
    // so 3 is clamped to 2 and the list becomes b, c, c, d, with the changed snippet second of the
    // equals.
    auto const target = std::clamp(index, bound(false), bound(true));
    auto const begin = snippets_.begin();
    auto const at = static_cast<std::ptrdiff_t>(index);
    auto const to = static_cast<std::ptrdiff_t>(target);
    if (target < index) {
        std::rotate(begin + to, begin + at, begin + at + 1);
    } else if (target > index) {
        // The moved snippet's old slot closes as the ones after it shift left. For f, b, c, g with
        // index 0 and target 2, the first three rotate to b, c, f.
        std::rotate(begin + at, begin + at + 1, begin + to + 1);
    }
}

// Tells whether applying this payload would take effect, without changing anything. The conditions
// mirror the early returns of the apply methods, so a field that becomes required there must be
// required here too.
bool PersonalSyncLibrary::accepts(
    PersonalSyncResourceType type, PersonalSyncPayload const& payload, std::string const& resourceID)
{
    auto const has = [&](char const* key) { return payload.contains(key); };
    switch (type) {
    case PersonalSyncResourceType::dictionaryAlias:
        return !payloadValue(payload, "term").value_or("").empty();
    case PersonalSyncResourceType::snippet:
        return itemID(payload, resourceID) && has("trigger") && has("content");
    case PersonalSyncResourceType::scratchpadNote:
        return itemID(payload, resourceID) && has("title") && has("text");
    case PersonalSyncResourceType::styleProfile:
        break;
    }
    // A missing kind becomes an empty string, which matches none of the kinds below and ends in
    // the final false.
    auto const kind = payloadValue(payload, "kind").value_or("");
    if (kind == "global") {
        return styleOf(payload).has_value();
    }
    if (kind == "application") {
        return has("bundle_id") && styleOf(payload);
    }
    if (kind == "category") {
        return categoryOf(payload) && styleOf(payload);
    }
    if (kind == "transform") {
        return profileID(payload) && has("name") && has("instruction");
    }
    if (kind == "sample") {
        return profileID(payload) && has("title") && has("text");
    }
    return false;
}

void PersonalSyncLibrary::applyPersonalSyncResource(
    PersonalSyncResource const& resource, PersonalSyncPayload const& payload)
{
    if (resource.deletedAt) {
        // A deletion wins over whatever payload the resource carries. What to remove is read from
        // the payload argument, not from resource.payload.
        removePersonalSyncResource(resource.resourceType, resource.resourceID, payload);
        return;
    }
    // The resource's own payload comes first, and the argument stands in when it has none. Both
    // sides are const lvalues of one type, so this binds a reference without copying.
    auto const& chosen = resource.payload ? *resource.payload : payload;
    switch (resource.resourceType) {
    case PersonalSyncResourceType::dictionaryAlias:
        applyDictionaryAliasPayload(chosen);
        break;
    case PersonalSyncResourceType::snippet:
        applySnippetPayload(chosen, resource.resourceID);
        break;
    case PersonalSyncResourceType::styleProfile:
        applyStyleProfilePayload(chosen);
        break;
    case PersonalSyncResourceType::scratchpadNote:
        applyScratchpadNotePayload(chosen, resource.resourceID, resource.occurredAt);
        break;
    }
}

void PersonalSyncLibrary::removePersonalSyncResource(
    PersonalSyncResourceType type, std::string const& resourceID, PersonalSyncPayload const& payload)
{
    switch (type) {
    case PersonalSyncResourceType::dictionaryAlias: {
        auto const term = payloadValue(payload, "term");
        if (!term) {
            return;
        }
        ++revision_;
        wordsChanged_ = true;
        // Matching ignores case: the term "acme" removes "Acme" and "ACME", their stars and the
        // aliases that lead to them. Erasing cannot disturb the order, so no sort becomes due.
        auto const folded = text::foldCase(*term);
        auto const sameWord = [&](std::string const& word) { return text::foldCase(word) == folded; };
        if (anyCounted(foldedWords_, folded)) {
            std::erase_if(dictionaryWords_, sameWord);
            foldedWords_.erase(folded);
        }
        // foldedWords_ counts just the word list, so stars and aliases are scanned whether or not
        // a word was found.
        std::erase_if(starredDictionaryWords_, sameWord);
        std::erase_if(dictionaryAliases_, [&](auto const& entry) { return sameWord(entry.second); });
        return;
    }
    case PersonalSyncResourceType::snippet: {
        auto const id = itemID(payload, resourceID);
        // An unreadable identifier or a snippet not held leaves revision_ and the flag as they
        // were, so nothing needs publishing.
        if (!id || !anyCounted(snippetIDs_, *id)) {
            return;
        }
        ++revision_;
        snippetsChanged_ = true;
        // Must come before the erase, because unplacedSnippets_ counts from the end of the list.
        // Erasing a lone unplaced snippet would leave size 0 with a count of 1, and the tail would
        // start before the beginning.
        settleSnippets();
        std::erase_if(snippets_, [&](Snippet const& snippet) { return snippet.id == *id; });
        snippetIDs_.erase(*id);
        return;
    }
    case PersonalSyncResourceType::scratchpadNote: {
        if (auto const id = itemID(payload, resourceID)) {
            removeNote(*id);
        }
        return;
    }
    case PersonalSyncResourceType::styleProfile:
        break;
    }
    auto const kind = payloadValue(payload, "kind");
    if (!kind) {
        return;
    }
    if (*kind == "application") {
        auto const bundle = payloadValue(payload, "bundle_id");
        if (bundle && anyCounted(bundles_, *bundle)) {
            ++revision_;
            stylesChanged_ = true;
            std::erase_if(applicationStyleProfiles_,
                [&](ApplicationStyleProfile const& profile) { return profile.bundleIdentifier == *bundle; });
            bundles_.erase(*bundle);
        }
    } else if (*kind == "category") {
        if (auto const category = categoryOf(payload)) {
            // Category profiles have no count map, so a readable category counts as a change even
            // if no profile is held for it.
            ++revision_;
            stylesChanged_ = true;
            std::erase_if(categoryStyleProfiles_,
                [&](CategoryStyleProfile const& profile) { return profile.category == *category; });
        }
    } else if (*kind == "transform") {
        auto const id = profileID(payload);
        if (id && anyCounted(transformIDs_, *id)) {
            ++revision_;
            transformsChanged_ = true;
            std::erase_if(customTransforms_, [&](CustomTransform const& transform) { return transform.id == *id; });
            transformIDs_.erase(*id);
        }
    } else if (*kind == "sample") {
        auto const id = profileID(payload);
        if (id && anyCounted(sampleIDs_, *id)) {
            ++revision_;
            samplesChanged_ = true;
            std::erase_if(writingSamples_, [&](WritingSample const& sample) { return sample.id == *id; });
            sampleIDs_.erase(*id);
        }
    }
    // "global" and any other kind: the global style is never removed.
}

void PersonalSyncLibrary::removeNote(UUID const& id)
{
    if (!anyCounted(noteIDs_, id)) {
        return;
    }
    ++revision_;
    notesChanged_ = true;
    // The id is read again after this erase, so it must not refer to an identifier inside
    // scratchpadNotes_. The caller passes its own copy.
    std::erase_if(scratchpadNotes_, [&](ScratchpadNote const& note) { return note.id == id; });
    noteIDs_.erase(id);
    if (selectedScratchpadNoteID_ != id) {
        return;
    }
    if (scratchpadNotes_.empty()) {
        selectedScratchpadNoteID_ = std::nullopt;
        scratchpad_.clear();
    } else {
        // The first remaining note takes over the selection, and scratchpad_ follows it, since
        // that text mirrors the selected note.
        selectedScratchpadNoteID_ = scratchpadNotes_.front().id;
        scratchpad_ = scratchpadNotes_.front().text;
    }
}

void PersonalSyncLibrary::applyDictionaryAliasPayload(PersonalSyncPayload const& payload)
{
    auto const term = payloadValue(payload, "term");
    if (!term || term->empty()) {
        return;
    }
    ++revision_;
    wordsChanged_ = true;
    // operator[] creates the entry with 0 for a new word, which is what the next test looks for.
    // With "Acme" held, the term "ACME" finds 1, so no second word is added and the held spelling
    // stays.
    auto& sameWords = foldedWords_[text::foldCase(*term)];
    if (sameWords == 0) {
        dictionaryWords_.push_back(*term);
        sameWords = 1;
    }
    // Just the exact text "true" sets the star; a missing key or another value takes it away.
    if (payloadValue(payload, "starred") == "true") {
        starredDictionaryWords_.insert(*term);
    } else {
        starredDictionaryWords_.erase(*term);
    }
    // A pronunciation already in use is pointed at this term instead. A missing or empty one
    // leaves the aliases alone, and earlier pronunciations of the term stay.
    if (auto const spoken = payloadValue(payload, "pronunciation"); spoken && !spoken->empty()) {
        dictionaryAliases_[*spoken] = *term;
    }
    wordsSortDue_ = true;
}

void PersonalSyncLibrary::applySnippetPayload(PersonalSyncPayload const& payload, std::string const& resourceID)
{
    auto const id = itemID(payload, resourceID);
    auto trigger = payloadValue(payload, "trigger");
    auto content = payloadValue(payload, "content");
    if (!id || !trigger || !content) {
        return;
    }
    ++revision_;
    snippetsChanged_ = true;
    if (anyCounted(snippetIDs_, *id)) {
        // Brings appended snippets into order first, because placeSnippet expects a list in which
        // just the changed snippet may be out of place. It has to precede the search, since
        // sorting and merging would leave the iterator on another snippet.
        settleSnippets();
        auto const found = std::find_if(
            snippets_.begin(), snippets_.end(), [&](Snippet const& snippet) { return snippet.id == *id; });
        found->trigger = std::move(*trigger);
        found->content = std::move(*content);
        if (snippetsSorted_) {
            placeSnippet(static_cast<std::size_t>(found - snippets_.begin()));
        } else {
            // No order to insert into yet, so the whole list is sorted once; later changes can
            // then be placed singly.
            sortSnippetsFully();
        }
        return;
    }
    snippets_.push_back(Snippet { *id, std::move(*trigger), std::move(*content) });
    ++snippetIDs_[*id];
    if (snippetsSorted_) {
        // Left at the end and counted, so a pull with many new snippets pays for one tail sort and
        // merge rather than a placement for each.
        ++unplacedSnippets_;
    } else {
        sortSnippetsFully();
    }
}

void PersonalSyncLibrary::applyStyleProfilePayload(PersonalSyncPayload const& payload)
{
    auto const kind = payloadValue(payload, "kind");
    if (!kind) {
        return;
    }
    if (*kind == "global") {
        // An unreadable style leaves the active style, the revision and the flag unchanged.
        if (auto const style = styleOf(payload)) {
            ++revision_;
            stylesChanged_ = true;
            activeStyle_ = *style;
        }
    } else if (*kind == "application") {
        applyApplicationStylePayload(payload);
    } else if (*kind == "category") {
        applyCategoryStylePayload(payload);
    } else if (*kind == "transform") {
        applyTransformPayload(payload);
    } else if (*kind == "sample") {
        applyWritingSamplePayload(payload);
    }
}

void PersonalSyncLibrary::applyApplicationStylePayload(PersonalSyncPayload const& payload)
{
    auto const bundle = payloadValue(payload, "bundle_id");
    auto const style = styleOf(payload);
    if (!bundle || !style) {
        return;
    }
    ++revision_;
    stylesChanged_ = true;
    // Without an application name the bundle identifier serves as the name. It is copied into the
    // profile, so bundle can still be read for the lookup and the count below.
    ApplicationStyleProfile profile { *bundle, payloadValue(payload, "application_name").value_or(*bundle), *style };
    if (anyCounted(bundles_, *bundle)) {
        *firstMatch(applicationStyleProfiles_, [&](ApplicationStyleProfile const& held) {
            return held.bundleIdentifier == *bundle;
        }) = std::move(profile);
        return;
    }
    applicationStyleProfiles_.push_back(std::move(profile));
    ++bundles_[*bundle];
}

void PersonalSyncLibrary::applyCategoryStylePayload(PersonalSyncPayload const& payload)
{
    auto const category = categoryOf(payload);
    // The style is read just when the category is readable, so the single test below covers both.
    auto const style = category ? styleOf(payload) : std::nullopt;
    if (!style) {
        return;
    }
    ++revision_;
    stylesChanged_ = true;
    // With no count map for categories, the list itself is searched, and a null result means the
    // profile is new.
    if (auto* held = firstMatch(categoryStyleProfiles_,
            [&](CategoryStyleProfile const& profile) { return profile.category == *category; })) {
        held->style = *style;
        return;
    }
    categoryStyleProfiles_.push_back(CategoryStyleProfile { *category, *style });
}

void PersonalSyncLibrary::applyTransformPayload(PersonalSyncPayload const& payload)
{
    auto const id = profileID(payload);
    auto name = payloadValue(payload, "name");
    auto instruction = payloadValue(payload, "instruction");
    if (!id || !name || !instruction) {
        return;
    }
    ++revision_;
    // Replaced whole: a shortcut given on this device goes, and with it its hot key once published.
    transformsChanged_ = true;
    replaceOrAppend(customTransforms_, transformIDs_,
        CustomTransform { *id, std::move(*name), std::move(*instruction), std::nullopt });
}

void PersonalSyncLibrary::applyWritingSamplePayload(PersonalSyncPayload const& payload)
{
    auto const id = profileID(payload);
    auto title = payloadValue(payload, "title");
    auto text = payloadValue(payload, "text");
    if (!id || !title || !text) {
        return;
    }
    ++revision_;
    samplesChanged_ = true;
    replaceOrAppend(writingSamples_, sampleIDs_, WritingSample { *id, std::move(*title), std::move(*text) });
}

void PersonalSyncLibrary::applyScratchpadNotePayload(
    PersonalSyncPayload const& payload, std::string const& resourceID, Date occurredAt)
{
    auto const id = itemID(payload, resourceID);
    auto title = payloadValue(payload, "title");
    auto text = payloadValue(payload, "text");
    if (!id || !title || !text) {
        return;
    }
    ++revision_;
    notesChanged_ = true;
    auto const updated = payloadValue(payload, "updated_at");
    // A missing or unreadable "updated_at" falls back to the resource's own time. For example,
    // "2024-05-01T10:00:00.5Z" has a fraction, so noteDate gives nothing and occurredAt is used.
    auto const date = (updated ? noteDate(*updated) : std::nullopt).value_or(occurredAt);
    auto extras = scratchpadNoteSyncExtras(payload);
    // Just title, text, update time and extras are overwritten, so the held note keeps its place
    // and its other fields. Extras are replaced, not merged: a payload without any clears the old
    // ones.
    if (anyCounted(noteIDs_, *id)) {
        auto* note = firstMatch(scratchpadNotes_, [&](ScratchpadNote const& held) { return held.id == *id; });
        note->title = std::move(*title);
        note->text = std::move(*text);
        note->updatedAt = date;
        note->syncExtras = std::move(extras);
        // scratchpad_ holds the selected note's text separately, so it has to be refreshed or it
        // would still show the old text.
        if (selectedScratchpadNoteID_ == *id) {
            scratchpad_ = note->text;
        }
        return;
    }
    // A new note uses the one date for both of its date fields, goes to the end of the list and
    // does not become the selected note.
    scratchpadNotes_.push_back(
        ScratchpadNote { *id, std::move(*title), std::move(*text), date, date, {}, std::move(extras) });
    ++noteIDs_[*id];
}

} // namespace lumora
