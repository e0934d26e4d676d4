// The actions on the last dictation and on history entries. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/ActivationWait.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/CharacterPrefix.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/InsertionStatusMessages.hpp"

namespace lumora {
namespace {

// Lets the user act on dictations that are already in the history: copy, paste again, open as a
// scratchpad note, flag, rate or delete. Most actions look an entry up by id and quietly do
// nothing when it is gone, while repasting takes the entry at the front. Whatever outlives a
// change to the history or a wait is copied out first. Flagging, rating and deleting change the
// history in memory and then save the library, and rating also records usage events.
constexpr std::size_t noteTitleLength = 60;
constexpr std::chrono::milliseconds editWindow { 30'000 };

// Returns a copy, so the entry stays usable after the history is changed or replaced. With
// duplicate ids the first match wins.
std::optional<Transcript> entryWithID(std::vector<Transcript> const& history, UUID const& id)
{
    auto const found = std::find_if(history.begin(), history.end(), [&](auto const& entry) { return entry.id == id; });
    return found == history.end() ? std::nullopt : std::optional(*found);
}

// The first non-empty line, lines ending at any newline character.
std::string firstNonEmptyLine(std::string_view text)
{
    // The order matters: at a "\r\n" both it and "\r" match at the same position, and the strict
    // comparison below keeps the one listed first, so the pair is consumed as one line ending of
    // width 2.
    static constexpr std::string_view newlines[] { "\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029" };
    std::size_t start = 0;
    // The position may equal the size when the text ends in a newline; that last pass finds
    // nothing and leaves through the break. For "\n\nHi\nyou" the start moves 0, 1, 2, then the
    // newline at 4 ends the line and "Hi" is returned. A line of spaces counts as non-empty.
    while (start <= text.size()) {
        std::size_t end = text.size();
        std::size_t width = 0;
        for (auto const newline : newlines) {
            auto const at = text.find(newline, start);
            if (at < end) {
                end = at;
                width = newline.size();
            }
        }
        if (end > start) {
            return std::string(text.substr(start, end - start));
        }
        // A width of 0 means no newline was found, so the rest of the text was the last line and
        // it was empty.
        if (width == 0) {
            break;
        }
        start = end + width;
    }
    return {};
}

void putOnPasteboard(appkit::Pasteboard& pasteboard, std::string const& text)
{
    // Clearing first drops the earlier contents, so no other representation of them stays beside
    // the new text.
    pasteboard.clearContents();
    pasteboard.setString(text, appkit::plainTextType);
}

// Takes the language and provider from the entry but not its text, so the dictated words do not
// enter the event here.
LocalUsageEvent ratingEvent(LocalUsageEvent::Kind kind, Date now, std::string outcome, Transcript const& entry)
{
    auto event = LocalUsageEvent::make(kind, now, std::move(outcome));
    event.language = entry.language;
    event.provider = entry.provider;
    return event;
}

} // namespace

void InsertionState::copyHistoryEntry(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto const entry = entryWithID(*model_.library().history, id);
    if (!entry) {
        return;
    }
    putOnPasteboard(model_.pasteboard(), entry->text);
    model_.operationMessage = localizedText("dictation.last.copied", uiLanguageCode());
}

void InsertionState::repasteLastDictation()
{
    model_.mainExecutor().assertCurrent();
    if (model_.library().history->empty()) {
        model_.operationMessage = localizedText("dictation.last.noneToPaste", uiLanguageCode());
        return;
    }
    // Copied because the insertion runs in a callback, by which time the front of the history may
    // be another entry.
    auto const text = model_.library().history->front().text;
    auto const target = resolvedTargetApplication();
    // Kept as a member since it is passed by reference and the wait can last longer than this
    // call. Later repastes reuse it.
    if (!repasteWait_) {
        repasteWait_ = std::make_unique<ActivationWait>(model_.mainExecutor());
    }
    // The callback ignores its argument, so the insertion is tried whatever the activation
    // reports. The target chosen before the wait serves the activation, the insertion and the
    // status alike.
    reactivateApplication(target, *repasteWait_, [this, text, target](bool) {
        auto const inserter = insertionDesktop ? insertionDesktop->inserter : nullptr;
        auto const result = inserter
            ? inserter->insert(text, *restoreClipboard, target ? target->bundleIdentifier : std::nullopt, std::nullopt)
            : TextInsertionResult::failed;
        // Other results, including the failure used when there is no inserter, leave the previous
        // insertion status in place and change the message alone.
        if (result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted) {
            insertionStatus = makeDictationInsertionStatus(result, target);
            model_.operationMessage = localizedText("dictation.last.pasted", uiLanguageCode());
        } else {
            model_.operationMessage = localizedText("dictation.last.refused", uiLanguageCode());
        }
    });
}

void InsertionState::recoverFailedDictation(UUID id)
{
    model_.mainExecutor().assertCurrent();
    // The id must belong to an entry that is a failure; a successful dictation with this id is
    // left alone.
    auto const found = std::find_if(model_.library().history->begin(), model_.library().history->end(),
        [&](Transcript const& entry) { return entry.id == id && entry.isFailure(); });
    if (found == model_.library().history->end()) {
        return;
    }
    // Copied before the calls below, which change the library, so nothing depends on the iterator
    // afterwards.
    auto const entry = *found;
    // Restores the application the dictation was meant for; polishRequest reads this field to pick
    // the writing style.
    model_.dictation().targetApplication = entry.targetApplication;
    openInScratchpad(entry);
    putOnPasteboard(model_.pasteboard(), entry.text);
    std::string const message = localizedText("dictation.recovered.copied", uiLanguageCode());
    model_.operationMessage = message;
    model_.authorizationMessage = message;
    if (activateApplication) {
        activateApplication();
    }
}

void InsertionState::openHistoryEntryInScratchpad(UUID id)
{
    model_.mainExecutor().assertCurrent();
    if (auto const entry = entryWithID(*model_.library().history, id)) {
        openInScratchpad(*entry);
    }
}

void InsertionState::openInScratchpad(Transcript const& entry)
{
    model_.mainExecutor().assertCurrent();
    // The calls for text and title take no note id, so the new note has to exist before them.
    model_.library().createScratchpadNote();
    model_.library().setScratchpadText(entry.text);
    // The text "\n\nBuy milk\nand eggs" gives the title "Buy milk". Text made of newlines alone
    // gives an empty title and so the localized default.
    auto title = firstNonEmptyLine(entry.text);
    model_.library().renameSelectedScratchpadNote(title.empty()
            ? localizedText("scratchpad.note.dictationTitle", uiLanguageCode())
            : library::characterPrefix(title, noteTitleLength));
    // The section's observer runs on every assignment, also when the scratchpad is already shown.
    bool const alreadyThere = *model_.selectedSection == Section::scratchpad;
    model_.selectedSection = Section::scratchpad;
    // The old section had to be read before the assignment, because afterwards the comparison
    // would hold in every case.
    if (alreadyThere) {
        model_.selectedSection.changed().emit(Section::scratchpad);
        model_.objectChanged().emit();
    }
}

void InsertionState::toggleHistoryEntryFlag(UUID id)
{
    model_.mainExecutor().assertCurrent();
    // A flag that was never set counts as false, so the first toggle turns it on. When the edit
    // reports failure, nothing is saved.
    if (!model_.library().editHistoryEntry(
            id, [](Transcript& entry) { entry.isFlagged = !entry.isFlagged.value_or(false); })) {
        return;
    }
    model_.library().saveLibrary();
}

void InsertionState::rateHistoryEntry(UUID id, QualityRating rating)
{
    model_.mainExecutor().assertCurrent();
    // Filled inside the edit, so the events below describe the entry with its new rating.
    std::optional<Transcript> rated;
    if (!model_.library().editHistoryEntry(id, [&](Transcript& entry) {
            entry.qualityRating = rating;
            rated = entry;
        })) {
        return;
    }
    auto const& entry = *rated;

    // One reading of the clock stamps both events and gives the age, so they agree with each
    // other.
    auto const now = model_.mainExecutor().clock().now();
    model_.usageStore.append(
        ratingEvent(LocalUsageEvent::Kind::qualityRated, now, std::string(rawValue(rating)), entry));
    auto const age = now - entry.date;
    // Both ends are inclusive: exactly 30 s is within the window. A negative age, from an entry
    // dated after the current clock, counts as late. Rated "edited" after 12 s, an entry yields
    // "edited_within_30s", after 31 s "edited_late"; other ratings yield the "zero_edit" pair.
    bool const withinWindow = age >= decltype(age)::zero() && age <= editWindow;
    auto outcome = rating == QualityRating::edited ? (withinWindow ? "edited_within_30s" : "edited_late")
                                                   : (withinWindow ? "zero_edit_30s" : "zero_edit_late");
    model_.usageStore.append(ratingEvent(LocalUsageEvent::Kind::editOutcome, now, outcome, entry));
    model_.scheduleProductMetricsUpload(false);
    model_.library().saveLibrary();
}

void InsertionState::deleteHistoryEntry(UUID id)
{
    model_.mainExecutor().assertCurrent();
    // Edits a copy and assigns it back, so the history changes in a single assignment. Unlike
    // entryWithID, this covers every entry with the id.
    auto entries = *model_.library().history;
    std::erase_if(entries, [&](auto const& entry) { return entry.id == id; });
    model_.library().history = std::move(entries);
    model_.library().saveLibrary();
    model_.operationMessage
        = LocalizedCatalog::text("history.toast.deleted", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace lumora
