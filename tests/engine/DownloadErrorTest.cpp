/*
 * Pins the exact English text that DownloadError gives for each kind of failure listed in its
 * table, including text taken over from a wrapped exception.
 */
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/HttpStatusError.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct DescriptionCase {
    // Turned into a std::string by the name generator below and used as the test's suffix, so it
    // has to be unique and free of spaces and punctuation.
    char const* name;
    DownloadError error;
    char const* description;
};

class DownloadErrorDescription : public ::testing::TestWithParam<DescriptionCase> { };

// what() returns a char pointer, so the comparison must be by content; EXPECT_EQ would compare
// addresses.
TEST_P(DownloadErrorDescription, IsTheEnglishText) { EXPECT_STREQ(GetParam().error.what(), GetParam().description); }

INSTANTIATE_TEST_SUITE_P(Cases, DownloadErrorDescription,
    ::testing::Values(
        DescriptionCase { "RateLimited", DownloadError::rateLimited(429, "Rate limited while listing files (HTTP 429)"),
            "Hugging Face rate limit encountered: Rate limited while listing files (HTTP 429)" },
        DescriptionCase { "DownloadFailed",
            DownloadError::downloadFailed("Encoder.mlmodelc/weight.bin", std::make_exception_ptr(HttpStatusError(404))),
            "Failed to download Encoder.mlmodelc/weight.bin: The operation couldn\u2019t be completed. (HTTP error "
            "404.)" },
        DescriptionCase {
            "ModelNotFound", DownloadError::modelNotFound("vocab.json"), "Model file not found: vocab.json" },
        DescriptionCase { "HtmlErrorResponse", DownloadError::htmlErrorResponse("sub", "<html>"),
            "HuggingFace returned HTML instead of JSON for sub (rate limit or server issue): <html>" },
        DescriptionCase { "InvalidArtifact", DownloadError::invalidArtifact("a.bin", "empty file"),
            "Downloaded artifact for a.bin is invalid (empty file); refusing to cache it." },
        DescriptionCase { "NetworkDisabled", DownloadError::networkDisabled("download(parakeet)"),
            "Velquor offline mode: download(parakeet) blocked" },
        DescriptionCase { "ModelMissingTwoNames",
            DownloadError::modelMissing("parakeet", { "Encoder.mlmodelc", "vocab.json" }),
            "Velquor offline mode: required models missing for parakeet: Encoder.mlmodelc, vocab.json" },
        DescriptionCase {
            "InvalidResponse", DownloadError::invalidResponse(), "Received an invalid response from Hugging Face." }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
