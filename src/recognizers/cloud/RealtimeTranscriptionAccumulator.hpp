#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The realtime service's transcription events of one service session, gathered into one text per item, the items kept
// in the order they first appeared and repeated events ignored. Main actor only.
struct RealtimeTranscriptionAccumulator {
    static constexpr std::string_view deltaType = "conversation.item.input_audio_transcription.delta";
    static constexpr std::string_view completedType = "conversation.item.input_audio_transcription.completed";

    std::map<std::string, std::string> transcriptByItem;
    std::vector<std::string> itemOrder;
    std::set<std::string> completedItemIDs;
    std::set<std::string> processedEventIDs;
    // Once set, events of items not seen before are ignored; known items still take their late events.
    bool sealed = false;

    // Applies one delta or completed event; returns `text()` afterwards.
    std::string apply(std::string_view type, std::string const& itemID, std::optional<std::string> const& eventID,
        std::optional<std::string> const& delta, std::optional<std::string> const& transcript);
    // The item ended without a transcript.
    void markFailed(std::string const& itemID);
    // Forgets the items not completed yet, with their partial text: a broken connection will not finish them.
    void dropUnfinishedItems();

    // The items' texts, trimmed, in order, joined by single spaces; blank items are skipped.
    std::string text() const;
    bool hasText() const;
    bool allItemsCompleted() const;

    friend bool operator==(RealtimeTranscriptionAccumulator const&, RealtimeTranscriptionAccumulator const&) = default;

private:
    void list(std::string const& itemID);
};

// An item's text: the doubling collapsed, annotations and phrases invented on silence removed, and empty when no
// letter or digit is left.
std::string cleanRealtimeText(std::string_view text);
// A text of 12 characters or more that is one phrase of more than two words said twice, around its middle, becomes
// one copy; anything else comes back trimmed.
std::string collapseDoubledTranscript(std::string_view text);
// Two pieces of a transcript as one: no space before closing punctuation or after an opening mark.
std::string joinTranscriptPieces(std::string_view earlier, std::string_view later);

} // namespace lumora
