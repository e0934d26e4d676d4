#include "engine/diarization/SpeakerManager.hpp"

#include "engine/diarization/EmbeddingNormalization.hpp"
#include "engine/diarization/SpeakerIdentifier.hpp"
#include "engine/diarization/SpeakerUtilities.hpp"
#include "engine/foundation/NumberText.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace velquor {

namespace {

constexpr float updateAlpha = 0.9F;
constexpr std::int64_t largestNumber = std::numeric_limits<std::int64_t>::max();

std::vector<std::string> inStringOrder(std::vector<std::string> ids)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(ids.size());
    for (auto& id : ids) {
        keyed.emplace_back(lumora::text::nfc(id), std::move(id));
    }
    // UTF-8 bytes compare as their Unicode scalar values do.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, id] : keyed) {
        sorted.push_back(std::move(id));
    }
    return sorted;
}

} // namespace

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
    float minEmbeddingUpdateDuration, lumora::Clock const& clock)
    : speakerThreshold(speakerThreshold)
    , embeddingThreshold(embeddingThreshold)
    , minSpeechDuration(minSpeechDuration)
    , minEmbeddingUpdateDuration(minEmbeddingUpdateDuration)
    , logger_("SpeakerManager", clock)
    , clock_(&clock)
{
}

void SpeakerManager::initializeKnownSpeakers(
    std::vector<Speaker> const& speakers, SpeakerInitializationMode mode, bool preserveIfPermanent)
{
    if (mode == SpeakerInitializationMode::reset) {
        reset(preserveIfPermanent);
    }
    std::int64_t runningMaximum = 0;
    for (auto const& incoming : speakers) {
        auto const& id = incoming.id;
        if (incoming.currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + id
                + " - invalid embedding size: " + std::to_string(incoming.currentEmbedding.size()));
            continue;
        }
        if (auto* existing = find(id)) {
            bool const isProtected = existing->isPermanent && preserveIfPermanent;
            if (mode == SpeakerInitializationMode::merge) {
                if (isProtected) {
                    logger_.warning("Failed to merge Speaker " + id + " into Speaker " + existing->id
                        + " because the existing speaker is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
                existing->mergeWith(incoming, incoming.name, *clock_);
            } else if (mode == SpeakerInitializationMode::skip) {
                logger_.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
                continue;
            } else {
                if (isProtected) {
                    logger_.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
                *existing = incoming;
            }
        } else {
            insert(incoming);
        }
        if (auto const number = numericSpeakerId(id)) {
            runningMaximum = std::max(runningMaximum, *number);
        }
        logger_.info("Initialized known speaker: " + id + " with " + std::to_string(incoming.rawEmbeddings.size())
            + " raw embeddings");
    }
    highestSpeakerId_ = runningMaximum;
    setNextAfter(runningMaximum);
    logger_.info("Initialized with " + std::to_string(speakers_.size())
        + " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::reset(bool keepIfPermanent)
{
    if (!keepIfPermanent) {
        speakers_.clear();
        indexById_.clear();
        highestSpeakerId_ = 0;
        setNextAfter(0);
    } else {
        std::erase_if(speakers_, [](Speaker const& speaker) { return !speaker.isPermanent; });
        reindex();
        std::int64_t highest = 0;
        for (auto const& speaker : speakers_) {
            highest = std::max(highest, numericSpeakerId(speaker.id).value_or(0));
        }
        highestSpeakerId_ = highest;
        setNextAfter(highest);
    }
    logger_.info("Speaker database reset");
}

std::optional<Speaker> SpeakerManager::assignSpeaker(std::span<float const> embedding, float speechDuration,
    float /*confidence*/, std::optional<float> speakerThreshold, std::optional<std::string> /*newName*/)
{
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return std::nullopt;
    }
    auto const normalized = l2NormalizeEmbedding(embedding);
    float const threshold = speakerThreshold.value_or(this->speakerThreshold);
    auto const closest = closestSpeaker(normalized);
    if (closest.index && closest.distance < threshold) {
        auto& speaker = speakers_[*closest.index];
        updateMatchedSpeaker(speaker, normalized, speechDuration, closest.distance);
        return speaker;
    }
    if (!(speechDuration >= minSpeechDuration)) {
        logger_.debug("Audio segment too short (" + shortestFloatText(speechDuration) + "s) to create new speaker");
        return std::nullopt;
    }
    auto const number = takeFreeSpeakerNumber();
    if (!number) {
        return std::nullopt;
    }
    auto const id = std::to_string(*number);
    auto const now = clock_->now();
    Speaker speaker(id, "Speaker " + id, normalized, speechDuration, now, now, false, *clock_);
    speaker.addRawEmbedding(RawEmbedding(lumora::UUID::random(), normalized, clock_->now()), *clock_);
    insert(speaker);
    logger_.info("Created new speaker " + id + " (distance to closest: " + shortestFloatText(closest.distance) + ")");
    return speaker;
}

void SpeakerManager::updateMatchedSpeaker(
    Speaker& speaker, std::span<float const> embedding, float speechDuration, float distance)
{
    if (distance < embeddingThreshold) {
        if (embeddingEnergy(embedding) > Speaker::minimumEnergy) {
            speaker.updateMainEmbedding(speechDuration, embedding, lumora::UUID::random(), updateAlpha, *clock_);
        }
        return;
    }
    speaker.duration += speechDuration;
    speaker.updatedAt = clock_->now();
}

SpeakerManager::SpeakerMatch SpeakerManager::findSpeaker(
    std::span<float const> embedding, std::optional<float> speakerThreshold) const
{
    auto const closest = closestSpeaker(embedding);
    if (closest.index && closest.distance <= speakerThreshold.value_or(this->speakerThreshold)) {
        return { speakers_[*closest.index].id, closest.distance };
    }
    return { std::nullopt, std::numeric_limits<float>::infinity() };
}

std::vector<SpeakerManager::MatchingSpeaker> SpeakerManager::findMatchingSpeakers(
    std::span<float const> embedding, std::optional<float> speakerThreshold) const
{
    float const threshold = speakerThreshold.value_or(this->speakerThreshold);
    std::vector<MatchingSpeaker> matches;
    for (auto const& speaker : speakers_) {
        float const distance = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (distance <= threshold) {
            matches.push_back({ speaker.id, distance });
        }
    }
    std::stable_sort(matches.begin(), matches.end(),
        [](MatchingSpeaker const& a, MatchingSpeaker const& b) { return a.distance < b.distance; });
    return matches;
}

std::vector<std::string> SpeakerManager::findSpeakers(SpeakerPredicate const& predicate) const
{
    std::vector<std::string> ids;
    for (auto const& speaker : speakers_) {
        if (predicate(speaker)) {
            ids.push_back(speaker.id);
        }
    }
    return ids;
}

bool SpeakerManager::hasSpeaker(std::string const& id) const { return indexById_.contains(id); }

std::vector<std::string> SpeakerManager::speakerIds() const
{
    return inStringOrder(findSpeakers([](Speaker const&) { return true; }));
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const
{
    return inStringOrder(findSpeakers([](Speaker const& speaker) { return speaker.isPermanent; }));
}

std::unordered_map<std::string, Speaker> SpeakerManager::getAllSpeakers() const
{
    std::unordered_map<std::string, Speaker> all;
    for (auto const& speaker : speakers_) {
        all.emplace(speaker.id, speaker);
    }
    return all;
}

std::optional<Speaker> SpeakerManager::getSpeaker(std::string const& id) const
{
    if (auto const* speaker = find(id)) {
        return *speaker;
    }
    return std::nullopt;
}

void SpeakerManager::upsertSpeaker(Speaker const& speaker)
{
    upsertSpeaker(speaker.id, speaker.name, speaker.currentEmbedding, speaker.duration, speaker.rawEmbeddings,
        speaker.updateCount, speaker.createdAt, speaker.updatedAt, speaker.isPermanent);
}

void SpeakerManager::upsertSpeaker(std::string const& id, std::optional<std::string> name,
    std::vector<float> currentEmbedding, float duration, std::vector<RawEmbedding> rawEmbeddings,
    std::int64_t updateCount, std::optional<lumora::Date> createdAt, std::optional<lumora::Date> updatedAt,
    bool isPermanent)
{
    auto const now = clock_->now();
    if (auto* existing = find(id)) {
        existing->currentEmbedding = std::move(currentEmbedding);
        existing->duration = duration;
        existing->rawEmbeddings = std::move(rawEmbeddings);
        existing->updateCount = updateCount;
        existing->updatedAt = updatedAt.value_or(now);
        if (name) {
            existing->name = std::move(*name);
        }
        existing->isPermanent = existing->isPermanent || isPermanent;
        logger_.info("Updated existing speaker: " + id);
        return;
    }
    Speaker speaker(id, name.value_or(id), currentEmbedding, duration, createdAt.value_or(now), updatedAt.value_or(now),
        isPermanent, *clock_);
    speaker.rawEmbeddings = std::move(rawEmbeddings);
    speaker.updateCount = updateCount;
    insert(std::move(speaker));
    if (auto const number = numericSpeakerId(id)) {
        highestSpeakerId_ = std::max(highestSpeakerId_, *number);
        raiseNextAfter(*number);
    }
    logger_.info("Inserted new speaker: " + id);
}

Speaker* SpeakerManager::find(std::string const& id)
{
    auto const found = indexById_.find(id);
    return found == indexById_.end() ? nullptr : &speakers_[found->second];
}

Speaker const* SpeakerManager::find(std::string const& id) const
{
    auto const found = indexById_.find(id);
    return found == indexById_.end() ? nullptr : &speakers_[found->second];
}

SpeakerManager::Closest SpeakerManager::closestSpeaker(std::span<float const> embedding) const
{
    Closest closest { std::nullopt, std::numeric_limits<float>::infinity() };
    for (std::size_t index = 0; index < speakers_.size(); ++index) {
        // Each embedding is an allocation of its own: asking for the next one early hides the jump to it.
        if (index + 2 < speakers_.size()) {
            auto const& ahead = speakers_[index + 2].currentEmbedding;
            for (std::size_t offset = 0; offset < ahead.size(); offset += 16) {
                __builtin_prefetch(ahead.data() + offset);
            }
        }
        float const distance = SpeakerUtilities::cosineDistance(embedding, speakers_[index].currentEmbedding);
        if (distance < closest.distance) {
            closest = { index, distance };
        }
    }
    return closest;
}

void SpeakerManager::insert(Speaker speaker)
{
    indexById_.emplace(speaker.id, speakers_.size());
    speakers_.push_back(std::move(speaker));
}

void SpeakerManager::reindex()
{
    indexById_.clear();
    for (std::size_t index = 0; index < speakers_.size(); ++index) {
        indexById_.emplace(speakers_[index].id, index);
    }
}

std::optional<std::int64_t> SpeakerManager::takeFreeSpeakerNumber()
{
    // Seeding sets the counters from the speakers it loaded only, so the next number may name a stored speaker:
    // passing over it keeps a new voice from replacing that speaker.
    while (!identifiersExhausted_) {
        auto const candidate = nextSpeakerId_;
        setNextAfter(candidate);
        if (!hasSpeaker(std::to_string(candidate))) {
            highestSpeakerId_ = std::max(highestSpeakerId_, candidate);
            return candidate;
        }
    }
    logger_.error("No speaker identifier is left after " + std::to_string(largestNumber) + " to create new speaker");
    return std::nullopt;
}

void SpeakerManager::setNextAfter(std::int64_t number)
{
    identifiersExhausted_ = number == largestNumber;
    nextSpeakerId_ = identifiersExhausted_ ? largestNumber : number + 1;
}

void SpeakerManager::raiseNextAfter(std::int64_t number)
{
    if (number == largestNumber) {
        identifiersExhausted_ = true;
        nextSpeakerId_ = largestNumber;
    } else if (!identifiersExhausted_) {
        nextSpeakerId_ = std::max(nextSpeakerId_, number + 1);
    }
}

} // namespace velquor
