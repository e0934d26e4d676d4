/*
 * Runs the shared diarizer conformance suite on the LS-EEND diarizer. The suite takes a type that
 * names the diarizer and its error, and that supplies a loaded instance and audio with speech in
 * it.
 */
#include "engine/DiarizerConformance.hpp"
#include "engine/LSEENDTestModels.hpp"
#include "engine/diarization/lseend/LSEENDDiarizer.hpp"
#include "engine/diarization/lseend/LSEENDError.hpp"

#include <cmath>

namespace velquor::test {
namespace {

struct LSEENDConformer {
    using Diarizer = LSEENDDiarizer;
    using Error = LSEENDError;

    // Each call builds its own model and diarizer, so no stream state passes from one caller to
    // another.
    static std::unique_ptr<LSEENDDiarizer> loaded()
    {
        return std::make_unique<LSEENDDiarizer>(
            std::make_shared<LSEENDModel>(LSEENDTestModels::shared().path("LSEEND_small")));
    }
    // A tone at 16 kHz: the designed model hears every slot wherever there is sound.
    static std::vector<float> speech(double seconds)
    {
        // The count is cut to whole samples: 0.5 seconds gives 8,000.
        std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000.0));
        return samples;
    }
};

} // namespace

// gtest wants this in the namespace where the suite is defined, hence outside the unnamed one.
INSTANTIATE_TYPED_TEST_SUITE_P(LSEEND, DiarizerConformance, ::testing::Types<LSEENDConformer>);

} // namespace velquor::test
