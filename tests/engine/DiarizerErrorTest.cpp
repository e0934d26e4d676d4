#include "engine/diarization/DiarizerError.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct DescriptionCase {
    std::string name;
    DiarizerError error;
    DiarizerError::Kind kind;
    std::string description;
};

class DiarizerErrorDescription : public testing::TestWithParam<DescriptionCase> { };

TEST_P(DiarizerErrorDescription, CarriesItsKindAndText)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(row.error.what(), row.description);
    EXPECT_EQ(row.error.errorDescription(), row.description);
}

using Kind = DiarizerError::Kind;

INSTANTIATE_TEST_SUITE_P(Rows, DiarizerErrorDescription,
    testing::Values(DescriptionCase { "ProcessingFailed", DiarizerError::processingFailed("chunk 3 was empty"),
                        Kind::processingFailed, "Processing failed: chunk 3 was empty" },
        DescriptionCase { "NotInitialized", DiarizerError::notInitialized(), Kind::notInitialized,
            "Diarization system not initialized. Call initialize() first." },
        DescriptionCase { "ModelDownloadFailed", DiarizerError::modelDownloadFailed(), Kind::modelDownloadFailed,
            "Failed to download required models." },
        DescriptionCase { "ModelCompilationFailed", DiarizerError::modelCompilationFailed(),
            Kind::modelCompilationFailed, "Failed to compile CoreML models." },
        DescriptionCase { "EmbeddingExtractionFailed", DiarizerError::embeddingExtractionFailed(),
            Kind::embeddingExtractionFailed, "Failed to extract speaker embedding from audio." },
        DescriptionCase { "InvalidAudioData", DiarizerError::invalidAudioData(), Kind::invalidAudioData,
            "Invalid audio data provided." },
        DescriptionCase { "MemoryAllocationFailed", DiarizerError::memoryAllocationFailed(),
            Kind::memoryAllocationFailed, "Failed to allocate ANE-aligned memory." },
        DescriptionCase { "InvalidArrayBounds", DiarizerError::invalidArrayBounds(), Kind::invalidArrayBounds,
            "Array bounds exceeded for zero-copy view." }),
    [](auto const& info) { return info.param.name; });

TEST(DiarizerError, ProcessingFailedKeepsItsMessage)
{
    EXPECT_EQ(DiarizerError::processingFailed("no speech").message(), "no speech");
    EXPECT_EQ(DiarizerError::notInitialized().message(), "");
}

} // namespace
} // namespace velquor
