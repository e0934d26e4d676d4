/*
 * Plugs the Sortformer diarizer into the shared typed conformance suite through one traits struct,
 * which supplies the diarizer and error types, a loaded instance and test speech.
 */
#include "engine/DiarizerConformance.hpp"
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"

namespace velquor::test {
namespace {

struct SortformerConformer {
    using Diarizer = SortformerDiarizer;
    using Error = SortformerError;

    static std::unique_ptr<SortformerDiarizer> loaded() { return loadedSortformer(); }
    static std::vector<float> speech(double seconds)
    {
        std::vector<VoiceTurn> turns;
        // Three voices rotate with 0.3 s pauses: speech(2.0) gives voice 0 until 1.4 and voice 1
        // from 1.7, clipped at 2.0.
        for (double start = 0.0; start < seconds; start += 1.7)
            turns.push_back({ static_cast<int>(turns.size() % 3), start, std::min(seconds, start + 1.4) });
        return renderTurns(turns, seconds);
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Sortformer, DiarizerConformance, ::testing::Types<SortformerConformer>);

} // namespace velquor::test
