#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ScratchpadNote.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"

namespace lumora {

// The scratchpad section: pick or create a note, edit its title and text with each change saved, keep and restore
// versions, run the AI transforms, copy, open the floating panel or go back to dictating. Everything it shows is the
// model's (from the environment); it keeps only the title being typed while its field has the focus.
struct ScratchpadPage {
    enum class Field { title };

    ui::FocusState<Field> focus;
    // The title as typed, for the note it was typed in; the field shows it while focused so that blanks between
    // words survive the stored, trimmed title.
    struct TitleDraft {
        UUID note;
        std::string text;
        friend bool operator==(TitleDraft const&, TitleDraft const&) = default;
    };
    ui::State<std::optional<TitleDraft>> titleDraft { std::nullopt };
    ActivityCalendar calendar = ActivityCalendar::system();

    // The note the selection names; none when absent or stale.
    static ScratchpadNote const* selectedNote(
        std::vector<ScratchpadNote> const& notes, std::optional<UUID> const& selected);
    // User-perceived characters, as "scratchpad.meta.characters" says them.
    static std::string characterCountText(std::string_view text);
    static std::string characterCountText(std::size_t count);

    // Counts the user-perceived characters of a text that changes a little at a time: the characters before a
    // change are kept, and only those from the last one the change left whole are counted again. The answers are
    // those of a count made afresh.
    class CharacterTally {
    public:
        std::size_t count(std::string_view text);

    private:
        std::string text_;
        std::vector<std::size_t> boundaries_ { 0 }; // of `text_`, its end included
    };
    // Empty means no character at all: blanks count.
    static bool canSaveOrCopy(std::string_view text) { return !text.empty(); }
    static bool canTransform(std::string_view text, bool transforming) { return !text.empty() && !transforming; }
    // Day, abbreviated month, hour and minute in the locale.
    static std::string versionDateText(Date date, ActivityCalendar const& calendar);

    ui::View body() const;

    // The other members are state of its own identity, whose changes run it again.
    friend bool operator==(ScratchpadPage const& a, ScratchpadPage const& b)
    {
        return a.calendar.localeId == b.calendar.localeId && a.calendar.timeZoneId == b.calendar.timeZoneId;
    }

private:
    // What the page keeps as long as it shows: the character tally and the actions its parts share.
    struct Memo;
    static std::shared_ptr<Memo> newMemo();
    ui::State<std::shared_ptr<Memo>> memo_ { newMemo() };
};

} // namespace lumora
