/*
 * Computes the mel features of the whole recording once in the constructor, then serves them
 * window by window. Each successful next() moves the start past the core it served, so a loader
 * can be walked only once.
 */
#include "engine/diarization/sortformer/SortformerFeatureLoader.hpp"

#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <algorithm>

namespace velquor {

SortformerFeatureLoader::SortformerFeatureLoader(SortformerConfig const& config, std::span<float const> audio)
    : lc_(config.chunkLeftContext * SortformerConfig::subsamplingFactor)
    , rc_(config.chunkRightContext * SortformerConfig::subsamplingFactor)
    , chunkLen_(config.coreFrames())
    , melFeatures_(SortformerConfig::melFeatures)
{
    AudioMelSpectrogram spectrogram;
    auto features = spectrogram.computeFlatTransposed(audio, 0.0F, AudioMelSpectrogram::PaddingMode::center);
    featSeq_ = std::move(features.mel);
    featLength_ = features.melLength;
    featSeqLength_ = features.numFrames;
    // The right context is held back before dividing: 200 frames with a right context of 56 and a
    // core of 48 give 3 chunks, since a fourth would need 192 + 56 = 248 frames.
    numChunks_ = std::max<std::int64_t>(0, (featLength_ - rc_) / chunkLen_);
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::next()
{
    auto const end = std::min(featLength_, startFeat_ + chunkLen_);
    endFeat_ = end;
    if (startFeat_ >= end || featLength_ < end + rc_) {
        return std::nullopt;
    }
    // Near the start fewer than lc_ frames precede the core, so the first chunk has a left context
    // of 0.
    auto const left = std::min(lc_, startFeat_);
    auto const first = startFeat_ - left;
    auto const last = end + rc_;
    Chunk chunk;
    chunk.chunkFeatures = std::span<float const>(featSeq_).subspan(
        static_cast<std::size_t>(first * melFeatures_), static_cast<std::size_t>((last - first) * melFeatures_));
    // Counts from `first`, so the left context is included.
    chunk.chunkLength = std::max<std::int64_t>(0, std::min(last - first, featSeqLength_ - startFeat_ + left));
    chunk.leftOffset = left;
    chunk.rightOffset = rc_;
    startFeat_ = end;
    return chunk;
}

} // namespace velquor
