#include "engine/diarization/SpeakerManager.hpp"

#include "engine/diarization/SpeakerUtilities.hpp"
#include "engine/diarization/detail/RawHistory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace velquor {

void SpeakerManager::makeSpeakerPermanent(std::string const& id)
{
    auto* speaker = find(id);
    if (speaker == nullptr) {
        logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    logger_.info("Marking speaker " + id + " as permanent.");
    speaker->isPermanent = true;
}

void SpeakerManager::revokePermanence(std::string const& from)
{
    auto* speaker = find(from);
    if (speaker == nullptr) {
        logger_.warning("Failed to revoke permanence from speaker " + from + " (speaker not found).");
        return;
    }
    logger_.info("Revoking permanence from speaker " + from + ".");
    speaker->isPermanent = false;
}

void SpeakerManager::resetPermanentFlags()
{
    for (auto& speaker : speakers_) {
        speaker.isPermanent = false;
    }
}

void SpeakerManager::mergeSpeaker(std::string const& source, std::string const& destination,
    std::optional<std::string> mergedName, bool stopIfPermanent)
{
    if (source == destination) {
        return;
    }
    auto const* from = find(source);
    auto* into = find(destination);
    if (from == nullptr || into == nullptr || (stopIfPermanent && from->isPermanent)) {
        return;
    }
    into->mergeWith(*from, std::move(mergedName), *clock_);
    removeWhere([&](Speaker const& speaker) { return speaker.id == source; }, {});
}

std::vector<SpeakerManager::MergeablePair> SpeakerManager::findMergeablePairs(
    std::optional<float> speakerThreshold, bool excludeIfBothPermanent) const
{
    float const threshold = speakerThreshold.value_or(this->speakerThreshold);
    std::vector<MergeablePair> pairs;
    for (std::size_t i = 0; i < speakers_.size(); ++i) {
        for (std::size_t j = i + 1; j < speakers_.size(); ++j) {
            auto const& a = speakers_[i];
            auto const& b = speakers_[j];
            if (excludeIfBothPermanent && a.isPermanent && b.isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + a.id + " and " + b.id + " as both are permanent");
                continue;
            }
            if (SpeakerUtilities::cosineDistance(a.currentEmbedding, b.currentEmbedding) < threshold) {
                pairs.push_back(b.isPermanent ? MergeablePair { a.id, b.id } : MergeablePair { b.id, a.id });
            }
        }
    }
    return pairs;
}

void SpeakerManager::removeSpeaker(std::string const& id, bool keepIfPermanent)
{
    auto const* speaker = find(id);
    if (keepIfPermanent && speaker != nullptr && speaker->isPermanent) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (speaker == nullptr) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    removeWhere([&](Speaker const& candidate) { return candidate.id == id; }, {});
    logger_.info("Removing speaker: " + id);
}

void SpeakerManager::removeSpeakersInactive(lumora::Date since, bool keepIfPermanent)
{
    removeWhere(
        [&](Speaker const& speaker) { return speaker.updatedAt < since && !(keepIfPermanent && speaker.isPermanent); },
        " due to inactivity");
}

void SpeakerManager::removeSpeakersInactive(double forSeconds, bool keepIfPermanent)
{
    using Seconds = std::chrono::duration<double>;
    // The cutoff is worked out in seconds and kept within the dates a Date holds: a span of any size, infinite ones
    // included, converts without overflow (NaN removes nothing).
    double const cutoff = Seconds(clock_->now().time_since_epoch()).count() - forSeconds;
    if (std::isnan(cutoff)) {
        return;
    }
    // A second inside each end, so that rounding to a double never leaves the range.
    double const earliest = Seconds(lumora::Date::min().time_since_epoch()).count() + 1;
    double const latest = Seconds(lumora::Date::max().time_since_epoch()).count() - 1;
    auto const date = cutoff <= earliest ? lumora::Date::min()
        : cutoff >= latest               ? lumora::Date::max()
                           : lumora::Date(std::chrono::duration_cast<lumora::Date::duration>(Seconds(cutoff)));
    removeSpeakersInactive(date, keepIfPermanent);
}

void SpeakerManager::removeSpeakers(SpeakerPredicate const& predicate, bool keepIfPermanent)
{
    removeWhere([&](Speaker const& speaker) { return predicate(speaker) && !(keepIfPermanent && speaker.isPermanent); },
        " based on predicate");
}

bool SpeakerManager::reassignSegment(lumora::UUID segmentId, std::string const& from, std::string const& to)
{
    auto* source = find(from);
    auto* destination = find(to);
    if (source == nullptr || destination == nullptr) {
        logger_.warning("One or both speakers not found: from=" + from + ", to=" + to);
        return false;
    }
    auto const found = std::find_if(source->rawEmbeddings.begin(), source->rawEmbeddings.end(),
        [&](RawEmbedding const& raw) { return raw.segmentId == segmentId; });
    if (found == source->rawEmbeddings.end()) {
        logger_.warning("Segment " + segmentId.uuidString() + " not found in speaker " + from);
        return false;
    }
    // To the same speaker the entry is already where it belongs; moving it would only reorder the history.
    if (source != destination) {
        auto moved = std::move(*found);
        source->rawEmbeddings.erase(found);
        destination->rawEmbeddings.push_back(std::move(moved));
    }
    logger_.info("Reassigned segment " + segmentId.uuidString() + " from " + from + " to " + to);
    return true;
}

SpeakerManager::GlobalSpeakerStats SpeakerManager::getGlobalSpeakerStats() const
{
    if (speakers_.empty()) {
        return { 0, 0, 0, 0 };
    }
    float totalDuration = 0;
    std::int64_t totalUpdates = 0;
    std::int64_t withHistory = 0;
    for (auto const& speaker : speakers_) {
        totalDuration += speaker.duration;
        totalUpdates = detail::saturatingSum(totalUpdates, speaker.updateCount);
        withHistory += speaker.rawEmbeddings.empty() ? 0 : 1;
    }
    auto const count = static_cast<std::int64_t>(speakers_.size());
    float const rawMean = static_cast<float>(totalUpdates) / static_cast<float>(count) / 10;
    logger_.info(fmt::format("Global stats - Speakers: {}, Duration: {:.1f}s, Avg confidence: {:.2f}, With history: {}",
        count, totalDuration, rawMean, withHistory));
    return { count, totalDuration, std::min(rawMean, 1.0F), withHistory };
}

void SpeakerManager::removeWhere(std::function<bool(Speaker const&)> const& remove, std::string_view reason)
{
    std::vector<Speaker> kept;
    kept.reserve(speakers_.size());
    for (auto& speaker : speakers_) {
        if (!remove(speaker)) {
            kept.push_back(std::move(speaker));
        } else if (!reason.empty()) {
            logger_.info("Removing speaker " + speaker.id + std::string(reason));
        }
    }
    speakers_ = std::move(kept);
    reindex();
}

} // namespace velquor
