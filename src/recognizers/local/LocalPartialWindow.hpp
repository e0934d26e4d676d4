#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

class LocalAudioBufferStore;
struct TranscriptAgreement;

// "earlier" and "later" joined by one space, unless either is empty or "earlier" already ends with a space. Neither
// is trimmed, and only U+0020 counts as a separator.
std::string joinedTranscript(std::string_view earlier, std::string_view later);

// Turns a local recogniser's series of whole-buffer hypotheses into a growing committed text and a tentative tail,
// and cuts the audio buffer after each commit so that a pass never transcribes more than the half second kept plus
// what arrived since. A value owned by the recogniser, used on the main actor with its own agreement.
struct LocalPartialWindow {
    // Bytes kept in front of new audio after a commit: half a second at 16 kHz 16-bit.
    static constexpr std::size_t committedOverlapBytes = 16'000;
    // Audio beyond the kept overlap that makes a final pass worth running: a quarter of a second.
    static constexpr std::size_t finalPassMinimumBytes = 8'000;

    std::string committed; // fixed for good; only ever extended
    std::size_t retainedBytes = 0; // bytes at the front of the buffer that only serve as context
    std::string previousText; // the last hypothesis not yet committed

    struct PartialOutcome {
        std::optional<std::string> text; // the whole text of the dictation so far, for the text handler
        bool committed = false; // the recogniser restarts its partial pacing
    };

    // One cleaned hypothesis of the whole buffer; a hypothesis equal to the previous one commits, cutting `audio`
    // to its newest 16,000 bytes and resetting `agreement`.
    PartialOutcome partialStep(
        std::string const& hypothesis, TranscriptAgreement& agreement, LocalAudioBufferStore& audio);

    // The session's whole text when it ends with `finalText` (possibly empty).
    std::string finalStep(std::string_view finalText, TranscriptAgreement& agreement);

    // Whether a stop runs a last pass over a buffer of `bufferBytes` whose audio passed the recogniser's silence
    // test (`hasSound`).
    bool needsFinalPass(std::size_t bufferBytes, bool hasSound) const;

    void reset() { *this = LocalPartialWindow {}; }
};

} // namespace lumora
