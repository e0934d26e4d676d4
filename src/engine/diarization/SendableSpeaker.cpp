/*
 * Copies a speaker into a reduced value whose text identifier has become a number, and builds the
 * label to show for it.
 */
#include "engine/diarization/SendableSpeaker.hpp"

#include "engine/diarization/Speaker.hpp"
#include "engine/diarization/SpeakerIdentifier.hpp"

#include <utility>

namespace velquor {

// Different texts can share a number: "7" and "007" both become 7, so the original identifier
// cannot be recovered from it. The hash is computed even for a numeric identifier and then
// dropped.
SendableSpeaker::SendableSpeaker(Speaker const& speaker)
    : id(numericSpeakerId(speaker.id).value_or(hashedSpeakerNumber(speaker.id)))
    , name(speaker.name)
    , duration(speaker.duration)
    , mainEmbedding(speaker.currentEmbedding)
    , createdAt(speaker.createdAt)
    , updatedAt(speaker.updatedAt)
{
}

SendableSpeaker::SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
    lumora::Date createdAt, lumora::Date updatedAt)
    : id(id)
    , name(std::move(name))
    , duration(duration)
    , mainEmbedding(std::move(mainEmbedding))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
{
}

std::string SendableSpeaker::label() const { return name.empty() ? "Speaker #" + std::to_string(id) : name; }

} // namespace velquor
