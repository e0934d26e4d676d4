/*
 * Condenses the model into plain values for the home page. Both `of` overloads first get this
 * week's word total, one by counting each entry's text afresh, the other through a shared store of
 * counts, and pass it to one helper that adds the newest entry, the engine label and the insertion
 * caption. That helper takes the front of the history as the newest entry, so the history has to
 * be ordered newest first. The label functions depend on their arguments and the interface
 * language alone.
 */
#include "ui/pages/home/HomeInstrument.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

constexpr std::size_t kExcerptCharacters = 48;

// The result is a view into `text` and lives no longer than it. Spaces and tabs are the only
// characters dropped.
std::string_view trimmedAtTheCut(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    // Without this exit a blank text would reach substr with npos as its position, which throws
    // std::out_of_range.
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::int64_t> HomeInstrument::Hero::words() const
{
    if (auto const* counted = std::get_if<WordsThisWeek>(&value))
        return counted->words;
    return std::nullopt;
}

namespace {

// Looks at every entry rather than stopping at the first older one, so the total does not depend
// on the order of the history. A missing start of the week gives 0, and a null `counts` has each
// text counted directly.
std::int64_t wordsSince(std::vector<Transcript> const& history, std::optional<Date> start, HistoryWordCounts* counts)
{
    if (!start)
        return 0;
    if (counts)
        counts->forgetBeyond(history.size());
    std::int64_t words = 0;
    for (auto const& entry : history) {
        if (entry.date >= *start)
            words += counts ? counts->count(entry) : HomeInstrument::wordCount(entry.text);
    }
    return words;
}

HomeInstrument instrumentWith(LumoraModel& model, std::int64_t words)
{
    auto const& history = *model.library().history;
    HomeInstrument instrument;
    // A total of 0 becomes none, so a count shown by the hero is at least 1.
    instrument.hero = words >= 1 ? HomeInstrument::Hero::wordsThisWeek(words) : HomeInstrument::Hero::none();
    // With an empty history the date, excerpt and text all stay empty together.
    if (!history.empty()) {
        auto const& newest = history.front();
        instrument.lastDictation = newest.date;
        instrument.lastExcerpt = HomeInstrument::excerpt(newest.text);
        instrument.lastText = newest.text;
    }
    instrument.engineLabel = HomeInstrument::engineLabelFor(model.engines().asrRoutingDecision().provider);
    instrument.insertionCaption = HomeInstrument::insertionCaptionFor(
        *model.onboarding().accessibilityGranted, model.insertion().insertionStatus->outcome);
    return instrument;
}

} // namespace

HomeInstrument HomeInstrument::of(LumoraModel& model, text::LocalCalendar const& calendar)
{
    return instrumentWith(model, wordsThisWeek(*model.library().history, model.mainExecutor().clock().now(), calendar));
}

HomeInstrument HomeInstrument::of(LumoraModel& model, HistoryWordCounts& counts)
{
    auto const& history = *model.library().history;
    return instrumentWith(model, wordsSince(history, counts.startOfWeek(model.mainExecutor().clock().now()), &counts));
}

std::int64_t HomeInstrument::wordsThisWeek(
    std::vector<Transcript> const& history, Date now, text::LocalCalendar const& calendar)
{
    // The calendar is made Monday-first here, whatever first weekday the caller's calendar has.
    return wordsSince(history, mondayFirst(calendar).startOfWeek(now), nullptr);
}

std::int64_t HomeInstrument::wordCount(std::string_view text) { return HistoryWordCounts::wordCount(text); }

std::optional<std::string> HomeInstrument::excerpt(std::string_view text)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return std::nullopt;
    text::CharacterView const characters(trimmed);
    // A text of 48 characters is returned whole; one of 49 is cut to 47 plus the ellipsis, so the
    // result again has at most 48.
    if (characters.count() <= kExcerptCharacters)
        return trimmed;
    // The copy into a string is made in the same expression, while what slice returned is still
    // alive for the view to point into.
    return std::string(trimmedAtTheCut(characters.slice(0, kExcerptCharacters - 1))) + "…";
}

std::string HomeInstrument::engineLabelFor(ASRRoutingDecision::Provider provider)
{
    using Provider = ASRRoutingDecision::Provider;
    switch (provider) {
    case Provider::appleSpeech:
        // The system's own recogniser, whichever it is on this desktop.
        return localizedText("desktop.engine.systemRecognizer", uiLanguageCode());
    case Provider::localParakeet:
        return "Parakeet";
    case Provider::localWhisper:
        return "Whisper";
    case Provider::cloudStreaming:
        return "Cloud";
    case Provider::unavailable:
        break;
    }
    return localizedText("home.engine.none", uiLanguageCode());
}

std::string HomeInstrument::insertionCaptionFor(bool accessibilityGranted, DictationInsertionOutcome outcome)
{
    // Stands for a failed insertion and for a value that matches no case below.
    char const* key = "home.insertion.failed";
    switch (outcome) {
    case DictationInsertionOutcome::idle:
        // The grant matters in the idle state alone; after an attempt the outcome decides the
        // caption.
        key = accessibilityGranted ? "home.insertion.ready" : "home.insertion.toGrant";
        break;
    case DictationInsertionOutcome::notRequested:
        key = "home.insertion.inOrvalin";
        break;
    case DictationInsertionOutcome::inserted:
        key = "home.insertion.inserted";
        break;
    case DictationInsertionOutcome::copiedForManualPaste:
        key = "home.insertion.toPaste";
        break;
    case DictationInsertionOutcome::failed:
        break;
    }
    return localizedText(key, uiLanguageCode());
}

} // namespace lumora
