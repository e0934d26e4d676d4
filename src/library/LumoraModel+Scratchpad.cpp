// Scratchpad notes and their versions. Main actor only; every operation keeps the invariant that a
// note exists, the selection names one and `scratchpad` is the selected note's text.
#include "app/LumoraModel.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "library/CharacterPrefix.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

// Title of a note made on request and of one made from blank loose text; a rename to blank uses
// the title below instead.
constexpr char const* newNoteTitle = "Nouvelle note";
constexpr char const* untitledNoteTitle = "Sans titre";
constexpr std::size_t versionCap = 50;
constexpr std::size_t looseTitleLength = 60;
constexpr std::size_t titleLength = 80;

ScratchpadNote makeNote(std::string title, std::string text, Date now)
{
    return ScratchpadNote { UUID::random(), std::move(title), std::move(text), now, now, {}, std::nullopt };
}

// The first non-empty line of the loose text, not trimmed, cut to its first characters.
std::string titleFromLooseText(std::string const& text)
{
    // Blank text takes the default title here, so the search below starts with something to find.
    if (library::trimmed(text).empty()) {
        return newNoteTitle;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        // The last line has no line break: find() gives npos and min() turns it into the text's
        // size. With "\n\nAchats\nlait", starts 0 and 1 meet empty lines, then start 2 and end 8
        // give "Achats".
        auto const end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            return library::characterPrefix(std::string_view(text).substr(start, end - start), looseTitleLength);
        }
        start = end + 1;
    }
    return newNoteTitle;
}

// The pointer leads into the vector passed in, so it must not outlive or survive a resize of it.
// Callers look the note up in their own copy, change it there and assign the whole copy back. An
// absent or unknown id gives nullptr.
ScratchpadNote* selectedNote(std::vector<ScratchpadNote>& notes, std::optional<UUID> const& selected)
{
    if (!selected) {
        return nullptr;
    }
    auto found
        = std::find_if(notes.begin(), notes.end(), [&](ScratchpadNote const& note) { return note.id == *selected; });
    return found == notes.end() ? nullptr : &*found;
}

} // namespace

// Restores the invariant in order: an empty list gets one note made from the loose text, a
// selection that names no note moves to the first, and `scratchpad` is reloaded from the selected
// note. It does not save; setScratchpadText() and deleteSelectedScratchpadNote() do so after
// calling it.
void LibraryState::reconcileScratchpadNotes()
{
    model_.mainExecutor().assertCurrent();
    if (scratchpadNotes->empty()) {
        auto note = makeNote(titleFromLooseText(*scratchpad), *scratchpad, model_.mainExecutor().clock().now());
        selectedScratchpadNoteID = note.id;
        scratchpadNotes = std::vector<ScratchpadNote> { std::move(note) };
    }
    // Read again because the branch above may just have filled the list; front() below relies on
    // at least one note.
    auto notes = *scratchpadNotes;
    if (!selectedNote(notes, *selectedScratchpadNoteID)) {
        selectedScratchpadNoteID = notes.front().id;
    }
    if (auto* note = selectedNote(notes, *selectedScratchpadNoteID)) {
        scratchpad = note->text;
    }
}

void LibraryState::createScratchpadNote()
{
    model_.mainExecutor().assertCurrent();
    auto notes = *scratchpadNotes;
    auto note = makeNote(newNoteTitle, {}, model_.mainExecutor().clock().now());
    auto const id = note.id;
    // New notes go to the front, the place from which deletion and reconciling pick the next
    // selection.
    notes.insert(notes.begin(), std::move(note));
    scratchpadNotes = std::move(notes);
    selectedScratchpadNoteID = id;
    scratchpad = std::string {};
    saveLibrary();
}

void LibraryState::selectScratchpadNote(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto notes = *scratchpadNotes;
    auto* note = selectedNote(notes, id);
    // An unknown id changes nothing, so the present selection and its text stay together.
    if (!note) {
        return;
    }
    selectedScratchpadNoteID = id;
    scratchpad = note->text;
    saveLibrary();
}

void LibraryState::renameSelectedScratchpadNote(std::string const& title)
{
    model_.mainExecutor().assertCurrent();
    auto notes = *scratchpadNotes;
    auto* note = selectedNote(notes, *selectedScratchpadNoteID);
    if (!note) {
        return;
    }
    // Trimming comes before the cut, so leading blanks do not use up the 80 characters. A title of
    // blanks becomes empty and is replaced by "Sans titre".
    auto cut = library::characterPrefix(library::trimmed(title), titleLength);
    note->title = cut.empty() ? untitledNoteTitle : std::move(cut);
    note->updatedAt = model_.mainExecutor().clock().now();
    scratchpadNotes = std::move(notes);
    saveLibrary();
}

void LibraryState::setScratchpadText(std::string const& text)
{
    model_.mainExecutor().assertCurrent();
    // This must precede the assignment: it reloads `scratchpad` from the selected note and would
    // overwrite the new text. It also makes sure that there is a note to receive the text.
    reconcileScratchpadNotes();
    scratchpad = text;
    auto notes = *scratchpadNotes;
    if (auto* note = selectedNote(notes, *selectedScratchpadNoteID)) {
        note->text = text;
        note->updatedAt = model_.mainExecutor().clock().now();
        scratchpadNotes = std::move(notes);
    }
    saveLibrary();
}

void LibraryState::saveScratchpadVersion()
{
    model_.mainExecutor().assertCurrent();
    auto notes = *scratchpadNotes;
    auto* note = selectedNote(notes, *selectedScratchpadNoteID);
    if (!note) {
        return;
    }
    // Only the newest version is compared. Saving A, B and A again adds three versions; saving A
    // twice in a row adds one, and the second call shows no message.
    if (!note->versions.empty() && note->versions.front().title == note->title
        && note->versions.front().text == note->text) {
        return;
    }
    note->versions.insert(note->versions.begin(),
        ScratchpadVersion { UUID::random(), model_.mainExecutor().clock().now(), note->title, note->text });
    // The newest version stands first, so cutting at the end drops the oldest: with 50 kept, one
    // more makes 51 and the last goes.
    if (note->versions.size() > versionCap) {
        note->versions.resize(versionCap);
    }
    scratchpadNotes = std::move(notes);
    saveLibrary();
    model_.operationMessage = LocalizedCatalog::text(
        "scratchpad.toast.versionSaved", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// Saves the note's current title and text as a version before replacing them, so that they can be
// restored in turn. Only the selected note's versions are searched; an id not among them changes
// nothing.
void LibraryState::restoreScratchpadVersion(UUID id)
{
    model_.mainExecutor().assertCurrent();
    std::optional<ScratchpadVersion> chosen;
    {
        auto notes = *scratchpadNotes;
        auto* note = selectedNote(notes, *selectedScratchpadNoteID);
        if (!note) {
            return;
        }
        auto found = std::find_if(note->versions.begin(), note->versions.end(),
            [&](ScratchpadVersion const& version) { return version.id == id; });
        if (found == note->versions.end()) {
            return;
        }
        chosen = *found; // kept: saving the current state may push it out of the list
    }
    saveScratchpadVersion();
    // A fresh copy is needed, since the call above may have published a list with one more
    // version, which an older copy would overwrite. The note is still there: that call removes
    // none and leaves the selection alone.
    auto notes = *scratchpadNotes;
    auto* note = selectedNote(notes, *selectedScratchpadNoteID);
    note->title = chosen->title;
    note->text = chosen->text;
    note->updatedAt = model_.mainExecutor().clock().now();
    scratchpadNotes = std::move(notes);
    scratchpad = chosen->text;
    saveLibrary();
}

void LibraryState::deleteSelectedScratchpadNote()
{
    model_.mainExecutor().assertCurrent();
    if (!*selectedScratchpadNoteID) {
        return;
    }
    auto const selected = **selectedScratchpadNoteID;
    auto notes = *scratchpadNotes;
    std::erase_if(notes, [&](ScratchpadNote const& note) { return note.id == selected; });
    if (notes.empty()) {
        // The text must be cleared along with the selection: reconcileScratchpadNotes() builds the
        // replacement note from `scratchpad`, and the deleted text would otherwise come back in
        // it.
        selectedScratchpadNoteID = std::nullopt;
        scratchpad = std::string {};
    } else {
        selectedScratchpadNoteID = notes.front().id;
        scratchpad = notes.front().text;
    }
    scratchpadNotes = std::move(notes);
    reconcileScratchpadNotes();
    saveLibrary();
}

} // namespace lumora
