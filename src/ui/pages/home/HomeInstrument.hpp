#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/Transcript.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "dictation/DictationInsertionStatus.hpp"
#include "library/HistoryWordCounts.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

class LumoraModel;

// The home page's figures, condensed from the model at each evaluation: the words of this week, the newest history
// entry, the engine a dictation would use now and the insertion caption. Texts are in the interface language.
struct HomeInstrument {
    // What the large number says: the week's word count (at least 1), or nothing dictated this week.
    struct Hero {
        struct None {
            friend bool operator==(None const&, None const&) = default;
        };
        struct WordsThisWeek {
            std::int64_t words = 0;
            friend bool operator==(WordsThisWeek const&, WordsThisWeek const&) = default;
        };
        std::variant<None, WordsThisWeek> value;

        static Hero none() { return { None {} }; }
        static Hero wordsThisWeek(std::int64_t words) { return { WordsThisWeek { words } }; }
        // The count, when there is one.
        std::optional<std::int64_t> words() const;
        friend bool operator==(Hero const&, Hero const&) = default;
    };

    Hero hero = Hero::none();
    std::optional<Date> lastDictation;
    std::optional<std::string> lastExcerpt; // none for a blank text
    std::optional<std::string> lastText; // as stored, not trimmed
    std::string engineLabel;
    std::string insertionCaption;

    // From the model's history, routing, Accessibility grant and insertion outcome, with the model's clock.
    static HomeInstrument of(LumoraModel& model, text::LocalCalendar const& calendar);
    // The same in the user's zone, the week and the words kept by `counts`.
    static HomeInstrument of(LumoraModel& model, HistoryWordCounts& counts);

    // The words of every entry dated at or after Monday 00:00 of the week holding `now` (later dates included).
    static std::int64_t wordsThisWeek(
        std::vector<Transcript> const& history, Date now, text::LocalCalendar const& calendar);
    // Maximal runs of characters without the Unicode White_Space property.
    static std::int64_t wordCount(std::string_view text);
    // Trimmed; at most 48 characters, a longer text cut at 47, its spaces and tabs at the cut dropped, then "…".
    static std::optional<std::string> excerpt(std::string_view text);
    static std::string engineLabelFor(ASRRoutingDecision::Provider provider);
    static std::string insertionCaptionFor(bool accessibilityGranted, DictationInsertionOutcome outcome);

    friend bool operator==(HomeInstrument const&, HomeInstrument const&) = default;
};

} // namespace lumora
