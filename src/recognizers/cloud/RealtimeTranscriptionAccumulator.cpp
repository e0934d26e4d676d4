/*
 * Builds a running transcript from delta and completed events, keeping one text per item and
 * joining them in the order the items were first listed. apply cleans the text as it arrives and
 * returns the whole transcript each time. A completed item takes no more deltas, and sealing keeps
 * items without a stored text out of apply. The free functions clean a piece, collapse one that
 * holds its text twice, and join two pieces.
 */
#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"

#include <algorithm>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"

namespace lumora {
namespace {

std::size_t blankSeparatedWords(std::string_view text)
{
    text::CharacterView characters(text);
    std::size_t words = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        bool const blank = text::isWhitespace(characters[i]);
        words += !blank && !inWord ? 1 : 0;
        inWord = !blank;
    }
    return words;
}

bool hasLetterOrNumber(std::string_view text)
{
    text::CharacterView characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        if (text::isLetter(characters[i]) || text::isNumber(characters[i])) {
            return true;
        }
    }
    return false;
}

bool pieceStartsWithAny(std::string_view text, std::initializer_list<std::string_view> marks)
{
    return std::any_of(marks.begin(), marks.end(), [&](auto mark) { return text.starts_with(mark); });
}

bool pieceEndsWithAny(std::string_view text, std::initializer_list<std::string_view> marks)
{
    return std::any_of(marks.begin(), marks.end(), [&](auto mark) { return text.ends_with(mark); });
}

} // namespace

std::string RealtimeTranscriptionAccumulator::apply(std::string_view type, std::string const& itemID,
    std::optional<std::string> const& eventID, std::optional<std::string> const& delta,
    std::optional<std::string> const& transcript)
{
    // Each event id is recorded on first sight, so a delta delivered twice is not appended twice.
    // Events without an id skip this check.
    if (eventID && !processedEventIDs.insert(*eventID).second) {
        return text();
    }
    if (!transcriptByItem.contains(itemID)) {
        if (sealed) {
            return text();
        }
        list(itemID);
    }
    if (type == completedType) {
        completedItemIDs.insert(itemID);
        // The final transcript replaces what the deltas built up; without one, the text gathered
        // so far stands.
        if (transcript) {
            transcriptByItem[itemID] = cleanRealtimeText(*transcript);
        }
        return text();
    }
    if (type == deltaType && delta && !completedItemIDs.contains(itemID)) {
        auto& itemText = transcriptByItem[itemID];
        itemText = cleanRealtimeText(itemText + *delta);
    }
    return text();
}

// A failed item counts as completed, so it does not hold up allItemsCompleted. Text it already
// received stays in the transcript, and later deltas for it are ignored.
void RealtimeTranscriptionAccumulator::markFailed(std::string const& itemID)
{
    if (!transcriptByItem.contains(itemID)) {
        list(itemID);
    }
    completedItemIDs.insert(itemID);
}

void RealtimeTranscriptionAccumulator::dropUnfinishedItems()
{
    // Removes the item from the order and its text from the map together. completedItemIDs needs
    // no change, since a dropped item is by definition not in it.
    std::erase_if(itemOrder, [&](std::string const& itemID) {
        if (completedItemIDs.contains(itemID)) {
            return false;
        }
        transcriptByItem.erase(itemID);
        return true;
    });
}

std::string RealtimeTranscriptionAccumulator::text() const
{
    std::string joined;
    for (auto const& itemID : itemOrder) {
        auto const found = transcriptByItem.find(itemID);
        // An item can be listed without a stored text, for instance when it failed before a delta
        // arrived.
        if (found == transcriptByItem.end()) {
            continue;
        }
        auto const trimmed = text::trimmingWhitespaceAndNewlines(found->second);
        if (trimmed.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += trimmed;
    }
    return joined;
}

bool RealtimeTranscriptionAccumulator::hasText() const
{
    return std::any_of(transcriptByItem.begin(), transcriptByItem.end(),
        [](auto const& item) { return !text::trimmingWhitespaceAndNewlines(item.second).empty(); });
}

bool RealtimeTranscriptionAccumulator::allItemsCompleted() const
{
    // Comparing counts is enough because apply and markFailed list an item before completing it,
    // and list adds no duplicates. With no items at all the answer is false.
    return !itemOrder.empty() && completedItemIDs.size() == itemOrder.size();
}

void RealtimeTranscriptionAccumulator::list(std::string const& itemID)
{
    if (std::find(itemOrder.begin(), itemOrder.end(), itemID) == itemOrder.end()) {
        itemOrder.push_back(itemID);
    }
}

std::string cleanRealtimeText(std::string_view text)
{
    auto const cleaned = cleanedTranscript(collapseDoubledTranscript(text));
    // A result of punctuation alone, such as "...", counts as no text.
    if (!cleaned || !hasLetterOrNumber(*cleaned)) {
        return {};
    }
    return *cleaned;
}

std::string collapseDoubledTranscript(std::string_view input)
{
    auto trimmed = text::trimmingWhitespaceAndNewlines(input);
    text::CharacterView characters(trimmed);
    auto const count = characters.count();
    // The minimum also keeps the first split, count / 2 - 2, from wrapping below zero.
    if (count < 12) {
        return trimmed;
    }
    auto const last = std::min(count / 2 + 2, count - 1);
    // Tries the splits within two characters of the middle, because blanks between the copies
    // shift the boundary. "one two three one two three" has 27 characters, so splits 11 to 15 are
    // tried, and 13 gives equal halves once trimmed.
    for (auto split = count / 2 - 2; split <= last; ++split) {
        auto const left = text::trimmingWhitespaceAndNewlines(characters.slice(0, split));
        auto const right = text::trimmingWhitespaceAndNewlines(characters.slice(split, count));
        // Short repeats may be real speech, so each half needs at least three words: "bye bye bye
        // bye" splits into equal halves of two words and stays whole.
        if (left == right && blankSeparatedWords(left) > 2) {
            return left;
        }
    }
    return trimmed;
}

std::string joinTranscriptPieces(std::string_view earlierText, std::string_view laterText)
{
    auto const earlier = text::trimmingWhitespaceAndNewlines(earlierText);
    auto const later = text::trimmingWhitespaceAndNewlines(laterText);
    if (earlier.empty()) {
        return later;
    }
    if (later.empty()) {
        return earlier;
    }
    // Joins "l'" and "eau" as "l'eau", and puts no blank before a comma or full stop. A mark
    // outside these lists, such as "!", still gets a blank before it.
    if (pieceStartsWithAny(later, { ",", ".", "\u2026", ")", "]", "}" })
        || pieceEndsWithAny(earlier, { "'", "\u2019", "(", "[", "{" })) {
        return earlier + later;
    }
    return earlier + " " + later;
}

} // namespace lumora
