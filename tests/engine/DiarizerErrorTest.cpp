/*
 * Pins the kind and the exact text of the errors that the DiarizerError factories make. A table
 * pairs a factory's result with the kind and description expected of it, and one parameterized
 * test checks the rows through kind(), what() and errorDescription(). A separate test covers the
 * message that a caller hands in.
 */
#include "engine/diarization/DiarizerError.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

// One row of the table; the error is built by its factory, so the factory's choice of kind is
// under test too.
struct DiarizerDescriptionCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    std::string name;
    DiarizerError error;
    DiarizerError::Kind kind;
    std::string description;
};

class DiarizerErrorDescription : public testing::TestWithParam<DiarizerDescriptionCase> { };

TEST_P(DiarizerErrorDescription, CarriesItsKindAndText)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.error.kind(), row.kind);
    // The std::string on the right makes this a comparison of text, not of pointers.
    EXPECT_EQ(row.error.what(), row.description);
    EXPECT_EQ(row.error.errorDescription(), row.description);
}

using DiarizerKind = DiarizerError::Kind;

INSTANTIATE_TEST_SUITE_P(Rows, DiarizerErrorDescription,
    testing::Values(DiarizerDescriptionCase { "ProcessingFailed", DiarizerError::processingFailed("chunk 3 was empty"),
                        DiarizerKind::processingFailed, "Processing failed: chunk 3 was empty" },
        DiarizerDescriptionCase { "NotInitialized", DiarizerError::notInitialized(), DiarizerKind::notInitialized,
            "Diarization system not initialized. Call initialize() first." },
        DiarizerDescriptionCase { "ModelDownloadFailed", DiarizerError::modelDownloadFailed(),
            DiarizerKind::modelDownloadFailed, "Failed to download required models." },
        DiarizerDescriptionCase { "ModelCompilationFailed", DiarizerError::modelCompilationFailed(),
            DiarizerKind::modelCompilationFailed, "Failed to compile CoreML models." },
        DiarizerDescriptionCase { "EmbeddingExtractionFailed", DiarizerError::embeddingExtractionFailed(),
            DiarizerKind::embeddingExtractionFailed, "Failed to extract speaker embedding from audio." },
        DiarizerDescriptionCase { "InvalidAudioData", DiarizerError::invalidAudioData(), DiarizerKind::invalidAudioData,
            "Invalid audio data provided." },
        DiarizerDescriptionCase { "MemoryAllocationFailed", DiarizerError::memoryAllocationFailed(),
            DiarizerKind::memoryAllocationFailed, "Failed to allocate ANE-aligned memory." },
        DiarizerDescriptionCase { "InvalidArrayBounds", DiarizerError::invalidArrayBounds(),
            DiarizerKind::invalidArrayBounds, "Array bounds exceeded for zero-copy view." }),
    [](auto const& info) { return info.param.name; });

TEST(DiarizerError, ProcessingFailedKeepsItsMessage)
{
    // message() gives back the caller's words alone, while what() puts "Processing failed: " in
    // front of them.
    EXPECT_EQ(DiarizerError::processingFailed("no speech").message(), "no speech");
    EXPECT_EQ(DiarizerError::notInitialized().message(), "");
}

} // namespace
} // namespace velquor
