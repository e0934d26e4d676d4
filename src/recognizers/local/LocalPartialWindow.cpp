/*
 * Compares each hypothesis with the one before it: a repeat moves text into `committed` and
 * restarts the comparison on a shortened buffer. The agreement and the audio passed in must belong
 * to the same dictation.
 */
#include "recognizers/local/LocalPartialWindow.hpp"

#include "audio/TranscriptAgreement.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"

namespace lumora {

std::string joinedTranscript(std::string_view earlier, std::string_view later)
{
    if (earlier.empty()) {
        return std::string(later);
    }
    if (later.empty()) {
        return std::string(earlier);
    }
    std::string joined(earlier);
    if (!earlier.ends_with(' ')) {
        joined += ' ';
    }
    joined += later;
    return joined;
}

LocalPartialWindow::PartialOutcome LocalPartialWindow::partialStep(
    std::string const& hypothesis, TranscriptAgreement& agreement, LocalAudioBufferStore& audio)
{
    PartialOutcome outcome;
    // Built before the commit below extends `committed`, so this hypothesis is not joined to text
    // it has just added.
    if (auto text = joinedTranscript(committed, agreement.stableText(hypothesis)); !text.empty()) {
        outcome.text = std::move(text);
    }
    if (hypothesis != previousText) {
        previousText = hypothesis;
        return outcome;
    }
    committed = joinedTranscript(committed, agreement.commit(hypothesis));
    // Cleared along with the audio cut and the agreement's reset, since the old hypothesis
    // described the longer buffer.
    previousText.clear();
    retainedBytes = committedOverlapBytes;
    audio.keepLast(committedOverlapBytes);
    agreement = TranscriptAgreement {};
    outcome.committed = true;
    return outcome;
}

std::string LocalPartialWindow::finalStep(std::string_view finalText, TranscriptAgreement& agreement)
{
    return joinedTranscript(committed, agreement.commit(finalText));
}

bool LocalPartialWindow::needsFinalPass(std::size_t bufferBytes, bool hasSound) const
{
    // After a commit the threshold is 16,000 + 8,000 = 24,000 bytes; before the first it is 8,000.
    return hasSound && bufferBytes >= retainedBytes + finalPassMinimumBytes;
}

} // namespace lumora
