/*
 * Searches the texts of a meeting for a query, with both sides folded alike so that case and
 * accents do not matter. One walk over the texts serves listing matches, the yes-or-no test and
 * building the index; the visitor's return value decides whether the walk goes on. The index is a
 * coarse filter in front of the exact test: it may let a meeting through that does not match, and
 * the exact test then refuses it. Callers pass a query that has already been normalized, except to
 * the list filter, which normalizes it itself.
 */
#include "meetings/MeetingSearch.hpp"

#include <string.h>

#include <algorithm>

#include "platform/text/Characters.hpp"
#include "platform/text/FoldedText.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

constexpr auto folding = text::Folding::caseAndDiacritics;
constexpr std::string_view ellipsis = "\u2026";

std::string excerptWithin(
    std::string_view text, std::vector<std::size_t> const& boundaries, std::size_t at, std::size_t radius)
{
    // `boundaries` holds the start of each character plus the end of the text, hence one entry
    // more than there are characters.
    auto const characters = boundaries.size() - 1;
    // The last boundary at or before `at` gives the character index, so an offset inside a
    // character counts as that character. With boundaries 0, 1, 3, 4 and `at` 2, upper_bound stops
    // at index 2 and `c` is 1.
    auto const c
        = static_cast<std::size_t>(std::upper_bound(boundaries.begin(), boundaries.end(), at) - boundaries.begin() - 1);
    // Compared before subtracting because the sizes are unsigned: with `c` 1 and radius 90 the
    // difference would wrap round.
    auto const first = c > radius ? c - radius : 0;
    auto const last = std::min(c + radius, characters);
    std::string excerpt;
    if (first > 0) {
        excerpt += ellipsis;
    }
    // Cutting at boundaries keeps multi-byte characters whole. `last` may equal `characters`,
    // which picks the closing entry, the end of the text.
    excerpt += text.substr(boundaries[first], boundaries[last] - boundaries[first]);
    if (last < characters) {
        excerpt += ellipsis;
    }
    return excerpt;
}

// The excerpt of the first hit, or none; the text is folded once for both.
std::optional<std::string> hitExcerpt(std::string_view normalizedQuery, std::string_view text)
{
    if (normalizedQuery.empty() || text.empty()) {
        return std::nullopt;
    }
    text::FoldedText const folded(text, folding);
    auto const hit = folded.findFolded(normalizedQuery);
    if (!hit) {
        return std::nullopt;
    }
    return excerptWithin(text, folded.characterBoundaries(), hit->begin, MeetingSearch::excerptRadius);
}

// Calls `visit(field, text, segmentID)` for each searched text in field order until it returns true; whether it did.
template <class Visit>
bool forEachSearchedText(Meeting const& meeting, Visit&& visit)
{
    using Field = MeetingSearch::Field;
    // A visitor that returns true ends the walk here and at each later step, so cheap short texts
    // come before the segments. This order is also the order of the matches.
    if (visit(Field::title, meeting.title, std::nullopt)) {
        return true;
    }
    for (auto const& participant : meeting.participants) {
        if (visit(Field::participant, participant.effectiveName(), std::nullopt)) {
            return true;
        }
    }
    if (meeting.language && visit(Field::language, *meeting.language, std::nullopt)) {
        return true;
    }
    if (visit(Field::source, label(meeting.source), std::nullopt)) {
        return true;
    }
    for (auto const& segment : meeting.segments) {
        if (visit(Field::segment, segment.text, segment.id)) {
            return true;
        }
    }
    for (auto const& item : meeting.actionItems) {
        if (visit(Field::actionItem, item.text, std::nullopt)) {
            return true;
        }
    }
    for (auto const& decision : meeting.decisions) {
        if (visit(Field::decision, decision.text, std::nullopt)) {
            return true;
        }
    }
    if (meeting.summary) {
        if (visit(Field::summary, meeting.summary->overview, std::nullopt)) {
            return true;
        }
        for (auto const& point : meeting.summary->keyPoints) {
            if (visit(Field::summary, point, std::nullopt)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string MeetingSearch::normalizedQuery(std::string_view query)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(query);
    // The query must be folded with the same options as the texts, since the search compares
    // folded text with folded text.
    return trimmed.empty() ? std::string() : text::FoldedText::foldNeedle(trimmed, folding);
}

std::optional<std::size_t> MeetingSearch::firstHit(std::string_view normalizedQuery, std::string_view text)
{
    if (normalizedQuery.empty() || text.empty()) {
        return std::nullopt;
    }
    auto const hit = text::FoldedText(text, folding).findFolded(normalizedQuery);
    return hit ? std::optional(hit->begin) : std::nullopt;
}

std::string MeetingSearch::excerpt(std::string_view text, std::size_t at, std::size_t radius)
{
    // An offset past the end is held to the text size and so yields the tail of the text.
    return excerptWithin(text, text::characterBoundaries(text), std::min(at, text.size()), radius);
}

std::vector<MeetingSearch::Match> MeetingSearch::matches(Meeting const& meeting, std::string_view normalizedQuery)
{
    std::vector<Match> found;
    if (normalizedQuery.empty()) {
        return found;
    }
    forEachSearchedText(meeting, [&](Field field, std::string_view text, std::optional<UUID> const& segmentID) {
        // A text with several hits gives one match, with the excerpt around the leftmost.
        if (auto excerpt = hitExcerpt(normalizedQuery, text)) {
            found.push_back({ meeting.id, field, segmentID, std::move(*excerpt) });
        }
        // False keeps the walk going, so later fields are searched even after a hit.
        return false;
    });
    return found;
}

bool MeetingSearch::matchesAny(Meeting const& meeting, std::string_view normalizedQuery)
{
    if (normalizedQuery.empty()) {
        return false;
    }
    // The first hit decides: the excerpts and the other fields are not needed here.
    return forEachSearchedText(meeting, [&](Field, std::string_view text, std::optional<UUID> const&) {
        return firstHit(normalizedQuery, text).has_value();
    });
}

std::vector<Meeting> MeetingSearch::filter(std::vector<Meeting> meetings, std::string_view query)
{
    auto const normalized = normalizedQuery(query);
    if (normalized.empty()) {
        return {};
    }
    std::erase_if(meetings, [&](Meeting const& meeting) { return !matchesAny(meeting, normalized); });
    return meetings;
}

MeetingSearchIndex::MeetingSearchIndex(std::vector<Meeting> const& meetings)
{
    // One entry per meeting in list order, so that index `i` means the same meeting here and in
    // the caller's list. After a change to the list the index has to be built again.
    folded_.reserve(meetings.size());
    for (auto const& meeting : meetings) {
        std::string all;
        forEachSearchedText(meeting, [&](MeetingSearch::Field, std::string_view text, std::optional<UUID> const&) {
            // A separator no folded query ends with: a hit across two texts is checked exactly and refused.
            all += text::FoldedText(text, folding).folded();
            all += '\n';
            return false;
        });
        folded_.push_back(std::move(all));
    }
}

bool MeetingSearchIndex::matches(
    std::vector<Meeting> const& meetings, std::size_t i, std::string_view normalizedQuery) const
{
    // Every hit of findFolded lies in the folded text, so no match is lost here.
    auto const& folded = i < folded_.size() ? folded_[i] : std::string();
    // Only a failed byte search rejects. A query with a line break inside can span the end of one
    // text and the start of the next; that false hit goes on to the exact test. An `i` beyond the
    // index skips the filter.
    if (i < folded_.size()
        && ::memmem(folded.data(), folded.size(), normalizedQuery.data(), normalizedQuery.size()) == nullptr) {
        return false;
    }
    return MeetingSearch::matchesAny(meetings[i], normalizedQuery);
}

} // namespace lumora
