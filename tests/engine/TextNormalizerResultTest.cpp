#include <gtest/gtest.h>

#include "engine/asr/ASRResult.hpp"
#include "engine/foundation/TextNormalizer.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace velquor {
namespace {

// The complete fake normalisation library, opened on its own; its sentence call returns "[s]" and the text, or null
// for a text that holds "void".
class NormalizerLibrary {
public:
    NormalizerLibrary()
        : handle_(::dlopen(FAKE_NORMALIZER_COMPLETE, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error(::dlerror());
        }
    }
    ~NormalizerLibrary() { ::dlclose(handle_); }
    NormalizerLibrary(NormalizerLibrary const&) = delete;
    NormalizerLibrary& operator=(NormalizerLibrary const&) = delete;

    TextNormalizer normalizer() const
    {
        return TextNormalizer([handle = handle_](char const* name) { return ::dlsym(handle, name); });
    }

private:
    void* handle_;
};

ASRResult recognised(std::string text)
{
    ASRResult result;
    result.text = std::move(text);
    result.confidence = 0.8F;
    result.duration = 2.0;
    result.processingTime = 0.1;
    result.tokenTimings = std::vector { TokenTiming { "▁twenty", 12, 0.0, 0.4, 0.9F } };
    result.performanceMetrics = ASRPerformanceMetrics { 0.01, 0.02, 0.03, 0.1, 20.0F, 64.0F, std::nullopt };
    result.ctcDetectedTerms = std::vector<std::string> { "Lumora" };
    return result;
}

TEST(TextNormalizerResult, UnchangedTextKeepsTheWholeResult)
{
    NormalizerLibrary const library;
    auto const result = recognised("void of change");
    EXPECT_EQ(library.normalizer().normalize(result), result);
    // Without the library nothing changes either.
    EXPECT_EQ(TextNormalizer().normalize(result), result);
}

TEST(TextNormalizerResult, ChangedTextDropsTheMetricsAndKeepsTheTimings)
{
    NormalizerLibrary const library;
    auto const result = recognised("twenty  one period");
    auto const normalized = library.normalizer().normalize(result);
    EXPECT_EQ(normalized.text, "[s]twenty one period");
    EXPECT_FALSE(normalized.performanceMetrics.has_value());
    EXPECT_EQ(normalized.tokenTimings, result.tokenTimings);
    EXPECT_EQ(normalized.ctcDetectedTerms, result.ctcDetectedTerms);
    EXPECT_EQ(normalized.confidence, result.confidence);
    EXPECT_EQ(normalized.duration, result.duration);
}

} // namespace
} // namespace velquor
