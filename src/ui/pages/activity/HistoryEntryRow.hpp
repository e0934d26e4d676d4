#pragma once

#include <string>
#include <string_view>

#include "app/Transcript.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"

namespace lumora {

// One entry of the history with every action on it. It is handed the entry and the shared state it shows, so that
// a row whose entry and state are unchanged keeps its nodes; the model comes from the environment.
struct HistoryEntryRow {
    Transcript item;
    bool rawTextRevealed = false;
    bool playing = false;
    bool transforming = false;
    DictationAudioRetention retention = DictationAudioRetention::never; // the row looks for audio again when it changes
    ActivityCalendar calendar;
    ui::State<bool> expanded { false };
    ui::State<bool> hovering { false };

    // More than 420 characters, or at least 6 line breaks of any kind (CRLF counts once).
    static bool isLong(std::string_view text);
    // The application's name, language and provider that are present, joined by " · ".
    static std::string detailLine(Transcript const& entry);
    // Whether the text holds an http or https address.
    static bool containsWebAddress(std::string_view text);
    std::string shownText() const;

    ui::View body() const;

    friend bool operator==(HistoryEntryRow const& a, HistoryEntryRow const& b)
    {
        return a.item == b.item && a.rawTextRevealed == b.rawTextRevealed && a.playing == b.playing
            && a.transforming == b.transforming && a.retention == b.retention
            && a.calendar.localeId == b.calendar.localeId && a.calendar.timeZoneId == b.calendar.timeZoneId;
    }
};

} // namespace lumora
