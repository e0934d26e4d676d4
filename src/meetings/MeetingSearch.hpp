#pragma once

#include "meetings/Meeting.hpp"
#include "platform/json/JsonEnum.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Finds a typed text in meetings regardless of letter case and accents, and tells in which field of which meeting
// it lies. Pure functions, any thread. Nothing is cached: each call folds the query and every text again.
struct MeetingSearch {
    enum class Field { title, participant, language, source, segment, actionItem, decision, summary };

    struct Match {
        UUID meetingID;
        Field field = Field::title;
        std::optional<UUID> segmentID; // only for a segment
        std::string excerpt;

        friend bool operator==(Match const&, Match const&) = default;
    };

    static constexpr std::size_t excerptRadius = 90;

    // Trimmed, then folded without locale; empty means no query.
    static std::string normalizedQuery(std::string_view query);
    // The byte offset in `text` of the first character of the leftmost hit; hits start and end on whole characters
    // of the stored text.
    static std::optional<std::size_t> firstHit(std::string_view normalizedQuery, std::string_view text);
    // The stored text from `radius` characters before the character at byte `at` to `radius` after it (exclusive),
    // with "…" on each side that was cut.
    static std::string excerpt(std::string_view text, std::size_t at, std::size_t radius = excerptRadius);
    // Every field of the meeting that holds the query, in field order; one match per text.
    static std::vector<Match> matches(Meeting const& meeting, std::string_view normalizedQuery);
    // Whether any field of the meeting holds the query; stops at the first hit.
    static bool matchesAny(Meeting const& meeting, std::string_view normalizedQuery);
    // The meetings with at least one match, in input order; none for a blank query. Takes the list to keep the
    // matching meetings without copying them.
    static std::vector<Meeting> filter(std::vector<Meeting> meetings, std::string_view query);
};

// The searched texts of a list of meetings folded once, for a list searched at every keystroke: a meeting whose
// folded texts do not hold the folded query cannot match, so only the others are searched, exactly as matchesAny
// does. Holds no meeting; valid for the list it was made from.
class MeetingSearchIndex {
public:
    explicit MeetingSearchIndex(std::vector<Meeting> const& meetings);

    std::size_t size() const { return folded_.size(); }
    // matchesAny for `meetings[i]` of that list.
    bool matches(std::vector<Meeting> const& meetings, std::size_t i, std::string_view normalizedQuery) const;

private:
    std::vector<std::string> folded_;
};

LUMORA_RAW_VALUE_ENUM(MeetingSearch::Field,
    { { MeetingSearch::Field::title, "title" }, { MeetingSearch::Field::participant, "participant" },
        { MeetingSearch::Field::language, "language" }, { MeetingSearch::Field::source, "source" },
        { MeetingSearch::Field::segment, "segment" }, { MeetingSearch::Field::actionItem, "actionItem" },
        { MeetingSearch::Field::decision, "decision" }, { MeetingSearch::Field::summary, "summary" } })

} // namespace lumora
