// The realtime service's events as the cloud recogniser reads them: each line of the input is one event, parsed,
// then applied to the transcript of the session and to the barrier of a commit under way. Never a crash, a
// sanitizer report, an exception or a hang, and the transcript stays UTF-8 whatever the events' text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recognizers/cloud/CloudTranscriptionCommitBarrier.hpp"
#include "recognizers/cloud/RealtimeServerEvent.hpp"
#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"

namespace {

// Checks the shape of the sequences, a lead byte and its continuation bytes, and not which code
// points they encode. Empty text passes.
bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 0x6, so 2 bytes. A
        // continuation byte in lead position, such as 0xA9, matches no case and gives 0.
        std::size_t const length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        // Must come before the loop below, which would otherwise read past the end: 0xE2 0x82 at
        // the end of the text announces 3 bytes with 2 left.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace lumora;
    std::string_view input(reinterpret_cast<char const*>(data), size);
    RealtimeTranscriptionAccumulator accumulator;
    CloudTranscriptionCommitBarrier barrier;
    // A commit is begun before the first line, so that the events meet a barrier already in use.
    barrier.begin("orvalin_commit_1", "orvalin_commit_fence_1");
    while (!input.empty()) {
        auto const end = input.find('\n');
        auto const line = input.substr(0, end);
        // The last line may have no newline. npos + 1 would wrap to 0 and hand back the same
        // input, so the loop would never end.
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto const event = RealtimeServerEvent::parse(line);
        if (!event) {
            continue;
        }
        if (event->type == "input_audio_buffer.committed" && event->itemID) {
            barrier.noteCommitted(*event->itemID);
        } else if ((event->type == RealtimeTranscriptionAccumulator::deltaType
                       || event->type == RealtimeTranscriptionAccumulator::completedType)
            && event->itemID) {
            auto const text
                = accumulator.apply(event->type, *event->itemID, event->eventID, event->delta, event->transcript);
            // Checked after each apply, so that a failure stops at the event that caused it.
            if (!isUtf8(text)) {
                __builtin_trap();
            }
            if (event->type == RealtimeTranscriptionAccumulator::completedType) {
                barrier.noteItemCompleted(*event->itemID);
            }
        } else if (event->type == "conversation.item.input_audio_transcription.failed" && event->itemID) {
            accumulator.markFailed(*event->itemID);
            barrier.noteItemFailed(*event->itemID);
        } else if (event->type == "error") {
            (void)barrier.handleError(event->errorEventID, event->errorCode);
        } else if (event->type == "input_audio_buffer.cleared") {
            accumulator.dropUnfinishedItems();
        }
        (void)barrier.resolve();
    }
    // Covers what the check in the loop does not see: the text after failed items were marked or
    // unfinished ones dropped.
    if (!isUtf8(accumulator.text())) {
        __builtin_trap();
    }
    return 0;
}
