// The actions on the last dictation and on history entries. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "library/CharacterPrefix.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/InsertionStatusMessages.hpp"

namespace lumora {
namespace {

constexpr std::size_t noteTitleLength = 60;
constexpr std::chrono::milliseconds editWindow { 30'000 };

std::optional<Transcript> entryWithID(std::vector<Transcript> const& history, UUID const& id)
{
    auto const found = std::find_if(history.begin(), history.end(), [&](auto const& entry) { return entry.id == id; });
    return found == history.end() ? std::nullopt : std::optional(*found);
}

// The first non-empty line, lines ending at any newline character.
std::string firstNonEmptyLine(std::string_view text)
{
    static constexpr std::string_view newlines[] { "\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029" };
    std::size_t start = 0;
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
        if (width == 0) {
            break;
        }
        start = end + width;
    }
    return {};
}

void putOnPasteboard(appkit::Pasteboard& pasteboard, std::string const& text)
{
    pasteboard.clearContents();
    pasteboard.setString(text, appkit::plainTextType);
}

LocalUsageEvent ratingEvent(LocalUsageEvent::Kind kind, Date now, std::string outcome, Transcript const& entry)
{
    auto event = LocalUsageEvent::make(kind, now, std::move(outcome));
    event.language = entry.language;
    event.provider = entry.provider;
    return event;
}

} // namespace

void LumoraModel::copyHistoryEntry(UUID id)
{
    mainExecutor().assertCurrent();
    auto const entry = entryWithID(*library().history, id);
    if (!entry) {
        return;
    }
    putOnPasteboard(pasteboard(), entry->text);
    operationMessage = std::string("Dictée copiée.");
}

void LumoraModel::repasteLastDictation()
{
    mainExecutor().assertCurrent();
    if (library().history->empty()) {
        operationMessage = std::string("Aucune dictée à recoller : l’historique est vide.");
        return;
    }
    auto const text = library().history->front().text;
    auto const target = resolvedTargetApplication();
    reactivateApplication(target);
    auto const inserter = insertionDesktop ? insertionDesktop->inserter : nullptr;
    auto const result = inserter
        ? inserter->insert(text, *restoreClipboard, target ? target->bundleIdentifier : std::nullopt, std::nullopt)
        : TextInsertionResult::failed;
    if (result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted) {
        insertionStatus = makeDictationInsertionStatus(result, target);
        operationMessage = std::string("Dernière dictée recollée.");
    } else {
        operationMessage
            = std::string("Le champ focus a refusé l’insertion. Le texte reste disponible dans l’historique.");
    }
}

void LumoraModel::recoverFailedDictation(UUID id)
{
    mainExecutor().assertCurrent();
    auto const found = std::find_if(library().history->begin(), library().history->end(),
        [&](Transcript const& entry) { return entry.id == id && entry.isFailure(); });
    if (found == library().history->end()) {
        return;
    }
    auto const entry = *found;
    targetApplication = entry.targetApplication;
    openInScratchpad(entry);
    putOnPasteboard(pasteboard(), entry.text);
    std::string const message = "Texte récupéré et copié. Relisez-le dans Brouillon avant de l’insérer.";
    operationMessage = message;
    authorizationMessage = message;
    if (activateApplication) {
        activateApplication();
    }
}

void LumoraModel::openHistoryEntryInScratchpad(UUID id)
{
    mainExecutor().assertCurrent();
    if (auto const entry = entryWithID(*library().history, id)) {
        openInScratchpad(*entry);
    }
}

void LumoraModel::openInScratchpad(Transcript const& entry)
{
    mainExecutor().assertCurrent();
    library().createScratchpadNote();
    library().setScratchpadText(entry.text);
    auto title = firstNonEmptyLine(entry.text);
    library().renameSelectedScratchpadNote(title.empty() ? "Dictée" : library::characterPrefix(title, noteTitleLength));
    // The section's observer runs on every assignment, also when the scratchpad is already shown.
    bool const alreadyThere = *selectedSection == Section::scratchpad;
    selectedSection = Section::scratchpad;
    if (alreadyThere) {
        selectedSection.changed().emit(Section::scratchpad);
        objectChanged().emit();
    }
}

void LumoraModel::toggleHistoryEntryFlag(UUID id)
{
    mainExecutor().assertCurrent();
    auto entries = *library().history;
    auto const found = std::find_if(entries.begin(), entries.end(), [&](auto const& entry) { return entry.id == id; });
    if (found == entries.end()) {
        return;
    }
    found->isFlagged = !found->isFlagged.value_or(false);
    library().history = std::move(entries);
    library().saveLibrary();
}

void LumoraModel::rateHistoryEntry(UUID id, QualityRating rating)
{
    mainExecutor().assertCurrent();
    auto entries = *library().history;
    auto const found = std::find_if(entries.begin(), entries.end(), [&](auto const& entry) { return entry.id == id; });
    if (found == entries.end()) {
        return;
    }
    found->qualityRating = rating;
    auto const entry = *found;
    library().history = std::move(entries);

    auto const now = mainExecutor().clock().now();
    usageStore.append(ratingEvent(LocalUsageEvent::Kind::qualityRated, now, std::string(rawValue(rating)), entry));
    auto const age = now - entry.date;
    bool const withinWindow = age >= decltype(age)::zero() && age <= editWindow;
    auto outcome = rating == QualityRating::edited ? (withinWindow ? "edited_within_30s" : "edited_late")
                                                   : (withinWindow ? "zero_edit_30s" : "zero_edit_late");
    usageStore.append(ratingEvent(LocalUsageEvent::Kind::editOutcome, now, outcome, entry));
    scheduleProductMetricsUpload(false);
    library().saveLibrary();
}

void LumoraModel::deleteHistoryEntry(UUID id)
{
    mainExecutor().assertCurrent();
    auto entries = *library().history;
    std::erase_if(entries, [&](auto const& entry) { return entry.id == id; });
    library().history = std::move(entries);
    library().saveLibrary();
    operationMessage
        = LocalizedCatalog::text("history.toast.deleted", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace lumora
