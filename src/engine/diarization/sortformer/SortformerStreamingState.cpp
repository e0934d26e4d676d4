/*
 * Reserves the flat lists a streaming model carries between chunks, and empties them together with
 * their row counts so that lists and lengths stay in step.
 */
#include "engine/diarization/sortformer/SortformerStreamingState.hpp"

namespace velquor {
namespace {

void reserveRows(std::vector<float>& list, std::int64_t rows, std::int64_t width)
{
    // Non-positive sizes reserve nothing; a negative product cast to std::size_t would ask for a
    // huge block.
    if (rows > 0 && width > 0) {
        list.reserve(static_cast<std::size_t>(rows * width));
    }
}

} // namespace

SortformerStreamingState::SortformerStreamingState(SortformerConfig const& config)
    : meanSilenceEmbedding(static_cast<std::size_t>(SortformerConfig::preEncoderDims), 0.0F)
{
    reserveRows(spkcache, config.spkcacheLen + config.spkcacheUpdatePeriod, SortformerConfig::preEncoderDims);
    reserveRows(fifo, config.fifoLen + config.chunkLen, SortformerConfig::preEncoderDims);
}

void SortformerStreamingState::cleanup()
{
    spkcache.clear();
    spkcacheLength = 0;
    spkcachePreds.reset();
    fifo.clear();
    fifoLength = 0;
    fifoPreds.reset();
    meanSilenceEmbedding.clear();
    silenceFrameCount = 0;
}

} // namespace velquor
