/*
 * Transcribes audio longer than one encoder window by running overlapping windows in order and
 * joining their token ids. Text is made once, from the merged ids, so words cut at a window's edge
 * are not detokenised in halves. Audio that fits one window goes straight to transcribe.
 */
#include "engine/asr/cohere/CoherePipeline.hpp"

#include <algorithm>

namespace velquor {

lumora::Task<CoherePipeline::TranscriptionResult> CoherePipeline::transcribeLong(std::vector<float> audio,
    LoadedModels const& models, Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const
{
    double const t0 = seconds();
    std::size_t const n = audio.size();
    std::size_t const windowSamples = std::size_t(CohereAsrConfig::maxSamples);
    if (n <= windowSamples) {
        co_return co_await transcribe(
            std::move(audio), models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
    }
    std::size_t const hop = std::size_t(CohereAsrConfig::chunkHopSeconds) * std::size_t(CohereAsrConfig::sampleRate);
    TranscriptionResult result;
    for (std::size_t start = 0;; start += hop) {
        // The span points into audio, which lives in this coroutine's frame and so outlasts every
        // await.
        std::span<float const> const window(audio.data() + start, std::min(n, start + windowSamples) - start);
        auto tokens
            = co_await transcribeWindow(window, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
        result.encoderSeconds += tokens.encoderSeconds;
        result.decoderSeconds += tokens.decoderSeconds;
        result.tokenIds = mergeTokenSequences(std::move(result.tokenIds), tokens.tokenIds);
        // Stopping once a window reaches the end means a further window starts only with more than
        // the 80000 overlap samples left. 1100000 samples give windows at 0, 480000 and 960000,
        // the last holding 140000.
        if (start + windowSamples >= n) {
            break;
        }
    }
    result.text = cohereDetokenize(result.tokenIds, models.vocabulary);
    result.totalSeconds = seconds() - t0;
    co_return result;
}

// Finds the longest run of ids common to the end of tokens and the start of window, then appends
// what follows it in window. With minOverlap 2, 1 2 3 4 5 and 4 5 6 7 share 4 5 and give 1 2 3 4 5
// 6 7. Ids after the run in tokens stay; ids before it in window are dropped.
std::vector<std::int64_t> CoherePipeline::mergeTokenSequences(
    std::vector<std::int64_t> tokens, std::span<std::int64_t const> window, int searchWindow, int minOverlap)
{
    if (tokens.empty()) {
        return { window.begin(), window.end() };
    }
    if (window.empty()) {
        return tokens;
    }
    std::size_t const span = std::size_t(std::max(searchWindow, 0));
    std::span<std::int64_t const> const tail
        = std::span<std::int64_t const>(tokens).last(std::min(span, tokens.size()));
    auto const head = window.first(std::min(span, window.size()));
    // Run lengths ending at tail[i] and head[j], one row at a time.
    std::vector<int> previous(head.size() + 1, 0);
    std::vector<int> current(head.size() + 1, 0);
    int best = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        for (std::size_t j = 0; j < head.size(); ++j) {
            current[j + 1] = tail[i] == head[j] ? previous[j] + 1 : 0;
            // The strict comparison keeps the first of several equally long runs.
            if (current[j + 1] > best) {
                best = current[j + 1];
                cut = j + 1;
            }
        }
        std::swap(previous, current);
    }
    // A run shorter than minOverlap may be chance, so the window is then appended whole.
    std::size_t const skipped = best >= minOverlap ? cut : 0;
    tokens.insert(tokens.end(), window.begin() + std::ptrdiff_t(skipped), window.end());
    return tokens;
}

} // namespace velquor
