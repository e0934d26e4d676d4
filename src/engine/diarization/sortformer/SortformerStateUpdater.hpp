#pragma once

#include "engine/diarization/sortformer/SortformerStreamingState.hpp"
#include "engine/foundation/SortformerConfig.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velquor {

// Folds one model run into the streaming state: the chunk's core joins the FIFO, a full FIFO spills its oldest rows
// into the speaker cache, and an overlong cache is compressed back to its size. Holds no mutable state.
class SortformerStateUpdater {
public:
    explicit SortformerStateUpdater(SortformerConfig config)
        : config_(std::move(config))
    {
    }

    SortformerConfig const& config() const { return config_; }

    // `chunk` holds the chunk's embeddings (left context, core, right context rows); `preds` the probabilities of
    // the cache, FIFO and chunk rows in the order the model saw them. Throws SortformerError naming the counts.
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, std::span<float const> chunk,
        std::span<float const> preds, std::int64_t leftContext, std::int64_t rightContext) const;

    // Brings the speaker cache back to `spkcacheLen` rows, keeping each speaker's clearest and newest frames and its
    // silence rows; does nothing before the cache has probabilities.
    void compressSpeakerCache(SortformerStreamingState& state) const;

    static std::vector<float> applySigmoid(std::span<float const> values);

private:
    void updateSilenceProfile(
        SortformerStreamingState& state, std::span<float const> embeddings, std::span<float const> probabilities) const;
    std::vector<float> predictionScores(std::span<float const> preds) const;
    void disableLowScores(std::span<float const> preds, std::vector<float>& scores, std::int64_t minPos) const;
    void boostTopScores(std::vector<float>& scores, std::int64_t rows, std::int64_t k, float amount) const;
    // The chosen frame of every slot, or none for a silence slot.
    std::vector<std::int64_t> selectCacheFrames(std::vector<float> const& scores, std::int64_t rows) const;

    SortformerConfig config_;
};

} // namespace velquor
