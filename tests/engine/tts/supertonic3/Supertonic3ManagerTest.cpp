/*
 * Drives the Supertonic-3 manager over designed models whose audio can be decoded back into the
 * ids of the spoken text. Expected ids come from running the real preprocessing on each chunk, and
 * the checks walk through the samples chunk by chunk, with the silence between them. The first
 * fixture installs the models locally; the one derived from it serves the same files from a test
 * hub and starts with an empty folder. A manager has to be initialised before it can speak, and
 * cleaning it up returns it to the state before that.
 */
#include "engine/tts/supertonic3/Supertonic3Manager.hpp"

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/supertonic3/Supertonic3ResourceDownloader.hpp"
#include "engine/tts/supertonic3/Supertonic3TestModels.hpp"
#include "engine/tts/supertonic3/Supertonic3TextProcessing.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using Q = Supertonic3Quantization;

// Gives the ids that the audio of a chunk should spell. They cover the preprocessed text with its
// language tag, not the raw chunk, so there may be more ids than characters.
std::vector<int> taggedCodes(std::string const& chunk, std::string const& language)
{
    std::vector<int> codes;
    for (auto const scalar : lumora::text::unicodeScalars(Supertonic3UnicodeProcessor::preprocess(chunk, language))) {
        codes.push_back(test::supertonic3DesignedId(scalar));
    }
    return codes;
}

// The designed duration of a chunk, at the recommended speed.
float chunkSeconds(std::string const& chunk, std::string const& language)
{
    // One frame of 3072 samples per id plus a quarter frame. Ten ids give 10.25 x 3072 = 31488
    // samples, about 0.714 seconds, so a chunk does not end on a frame border.
    return (float(taggedCodes(chunk, language).size()) + 0.25F) * (3072.0F / 44100.0F);
}

class Supertonic3Managing : public test::HubTest {
protected:
    // Returns a manager that is ready to speak, with its models installed under `base`. Tests of
    // the uninitialised state construct their own instead.
    std::shared_ptr<Supertonic3Manager> initialized(
        Supertonic3VectorEstimator option = Supertonic3VectorEstimator::dynamic(Q::int8))
    {
        test::Supertonic3TestModels::shared().install(base);
        auto manager = std::make_shared<Supertonic3Manager>(base, MLComputeUnits::cpuOnly, option);
        lumora::syncWait(manager->initialize());
        return manager;
    }

    // Read from the shared test repository and not from `base`, so a voice is available whatever
    // state the manager is in.
    static Supertonic3VoiceStyle voice()
    {
        return Supertonic3VoiceStyle::load(test::Supertonic3TestModels::shared().repository() / "voice_styles/M1.json");
    }

    static Supertonic3Manager::Result speak(
        Supertonic3Manager& manager, std::string const& text, std::string const& language = "en", float silence = 0.05F)
    {
        return lumora::syncWait(manager.synthesize(text, language, voice(), 2, 1.05F, silence));
    }

    // Checks that `samples` spell each chunk's tagged text, joined by `silence` zeros.
    static void expectSpelled(std::vector<float> const& samples, std::vector<std::string> const& chunks,
        std::string const& language, std::size_t silence)
    {
        // Start of the part not yet checked. It moves past each silence and each chunk in turn, so
        // one wrong length throws off what follows.
        std::size_t offset = 0;
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            SCOPED_TRACE(chunks[index]);
            if (index > 0) {
                // A fatal check, because the range below would otherwise run past the end of the
                // samples.
                ASSERT_LE(offset + silence, samples.size());
                EXPECT_TRUE(std::all_of(samples.begin() + std::ptrdiff_t(offset),
                    samples.begin() + std::ptrdiff_t(offset + silence), [](float s) { return s == 0.0F; }));
                offset += silence;
            }
            auto const expected = taggedCodes(chunks[index], language);
            // The product is truncated to whole samples. Only whole frames are decoded below, and
            // the remaining quarter frame, about 768 samples, is just stepped over.
            auto const length = static_cast<std::size_t>(chunkSeconds(chunks[index], language) * 44100.0F);
            ASSERT_LE(offset + length, samples.size());
            EXPECT_EQ(test::supertonic3FrameCodes(samples, offset, expected.size()), expected);
            offset += length;
        }
        // Ending exactly at the last sample rules out extra audio or a silence after the final
        // chunk.
        EXPECT_EQ(offset, samples.size());
    }

    // Returns how many lines start with the prefix, not just whether there is one, so a test can
    // show that something happened exactly once.
    std::size_t logged(std::string const& prefix) const
    {
        auto const lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    fs::path base = folder / "base";
};

// Follows one manager through its states: not ready, ready, initialised again without effect,
// cleaned up, and ready once more. Speaking has to fail with the same error before the first
// initialisation and after the cleanup.
TEST_F(Supertonic3Managing, InitialisesOnceAndCleansUp)
{
    test::Supertonic3TestModels::shared().install(base);
    Supertonic3Manager manager(base, MLComputeUnits::cpuOnly, Supertonic3VectorEstimator::fp16Dynamic());
    EXPECT_FALSE(manager.isAvailable());
    auto const before = test::thrownBy<Supertonic3Error>([&] { speak(manager, "Hi"); });
    EXPECT_EQ(before.kind(), Supertonic3Error::Kind::notInitialized);
    lumora::syncWait(manager.initialize());
    EXPECT_TRUE(manager.isAvailable());
    lumora::syncWait(manager.initialize());
    // Two calls to initialize() have been made by now, so a count of 1 shows that the second did
    // not load again.
    EXPECT_EQ(logged("Supertonic-3 ready (compute units: cpuOnly)"), 1U);
    lumora::syncWait(manager.cleanup());
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(
        test::thrownBy<Supertonic3Error>([&] { speak(manager, "Hi"); }).kind(), Supertonic3Error::Kind::notInitialized);
    lumora::syncWait(manager.initialize());
    EXPECT_EQ(speak(manager, "Hi").samples.size(), static_cast<std::size_t>(chunkSeconds("Hi", "en") * 44100.0F));
}

TEST_F(Supertonic3Managing, ABadIndexerLeavesTheManagerUninitialised)
{
    struct Case {
        char const* name;
        std::string content;
    };
    for (auto const& c :
        { Case { "not an array", R"({"a": 1})" }, Case { "strings", R"([1, "two", 3])" }, Case { "empty file", "" } }) {
        SCOPED_TRACE(c.name);
        test::Supertonic3TestModels::shared().install(base);
        // Only the indexer is overwritten and the models stay as installed, so the error has to
        // come from reading this file. The three contents are valid JSON of the wrong kind, an
        // array with a string among its numbers, and no JSON at all.
        test::writeFile(base / "supertonic-3" / "unicode_indexer.json", c.content);
        Supertonic3Manager manager(base, MLComputeUnits::cpuOnly, Supertonic3VectorEstimator::dynamic(Q::int8));
        auto const error = test::thrownBy<Supertonic3Error>([&] { lumora::syncWait(manager.initialize()); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::unicodeIndexerLoadFailed);
        EXPECT_FALSE(manager.isAvailable());
    }
}

// The two sentences have 34 and 31 characters and a space between them. Their 66 characters fit
// the limit of 70 used for English but not the 57 used for Korean and Japanese.
TEST_F(Supertonic3Managing, CutsByLanguageAndJoinsWithSilence)
{
    auto const manager = initialized();
    // 66 characters: one chunk in English, two in Korean and Japanese.
    std::string const text = "The quick brown fox jumps over it. The lazy dog sleeps in the sun.";
    ASSERT_EQ(text.size(), 66U);
    struct Case {
        char const* name;
        std::string language;
        float silence;
        std::size_t silenceSamples;
    };
    // The silence is given in seconds: 0.05 x 44100 = 2205 samples. Zero and negative values put
    // no samples between the chunks.
    std::vector<Case> const cases {
        { "English keeps one chunk", "en", 0.05F, 2205 },
        { "Korean cuts at 57", "ko", 0.05F, 2205 },
        { "Japanese cuts at 57", "ja", 0.05F, 2205 },
        { "no silence", "ko", 0.0F, 0 },
        { "a negative silence joins directly", "ko", -0.5F, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const limit = c.language == "en" ? 70 : 57;
        auto const chunks = Supertonic3TextChunker::chunk(text, limit);
        ASSERT_EQ(chunks.size(), c.language == "en" ? 1U : 2U);
        auto const result = speak(*manager, text, c.language, c.silence);
        expectSpelled(result.samples, chunks, c.language, c.silenceSamples);
        float expected = chunkSeconds(chunks[0], c.language);
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            // The requested silence is added as given, even when negative. At -0.5 the expected
            // duration is half a second less than the two chunks together, although the samples
            // are simply joined.
            expected = (chunkSeconds(chunks[i], c.language) + c.silence) + expected;
        }
        EXPECT_NEAR(result.duration, expected, 1e-4);
    }
}

TEST_F(Supertonic3Managing, RefusesWhatCannotBeSpoken)
{
    auto const manager = initialized();
    auto const blank = test::thrownBy<Supertonic3Error>([&] { speak(*manager, " \n\n  \t"); });
    EXPECT_EQ(blank.kind(), Supertonic3Error::Kind::emptyText);
    EXPECT_EQ(test::thrownBy<Supertonic3Error>([&] { speak(*manager, "Hi", "xx"); }).kind(),
        Supertonic3Error::Kind::unsupportedLanguage);
    // Unlike -0.5, which is accepted, these values cannot be turned into a sample count. They
    // raise a standard exception rather than the manager's own error type. The text fits the
    // English limit, so the refusal does not depend on there being chunks to join.
    for (auto const silence : { std::nanf(""), 1e30F, -1e30F }) {
        SCOPED_TRACE(silence);
        EXPECT_THROW(speak(*manager, "Hi. There.", "en", silence), std::invalid_argument);
    }
}

class Supertonic3EndToEnd : public Supertonic3Managing {
protected:
    void SetUp() override
    {
        Supertonic3Managing::SetUp();
        auto const& source = test::Supertonic3TestModels::shared().repository();
        for (auto const& entry : fs::recursive_directory_iterator(source)) {
            if (entry.is_regular_file()) {
                // Paths are relative to the repository and use forward slashes, so the hub mirrors
                // its folder layout.
                hub.addFile(remotePath(Repo::supertonic3), fs::relative(entry.path(), source).generic_string(),
                    test::readFile(entry.path()));
            }
        }
        // The folder exists but holds no models, so what the manager loads must come from the hub.
        fs::create_directories(base);
    }
};

// Covers the whole path from an empty folder to checked samples for three estimator options, each
// in English with three chunks and in Korean with one.
TEST_F(Supertonic3EndToEnd, AnEmptyModelsFolderSpeaksAfterDownloading)
{
    std::string const paragraph = "Supertonic speaks in chunks. Each chunk is short enough for the model, and the "
                                  "chunks are joined with a little silence between them.";
    std::string const korean = "\uc548\ub155\ud558\uc138\uc694. \ubc18\uac11\uc2b5\ub2c8\ub2e4.";
    struct Case {
        char const* name;
        Supertonic3VectorEstimator option;
    };
    std::vector<Case> const cases {
        { "dyn-int8", Supertonic3VectorEstimator::dynamic(Q::int8) },
        { "16-bit estimator", Supertonic3VectorEstimator::fp16Dynamic() },
        { "ane-int4", Supertonic3VectorEstimator::aneBucketed(Q::int4) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous option downloaded, so each option has to fetch its own files.
        fs::remove_all(base);
        fs::create_directories(base);
        auto const manager
            = lumora::syncWait(Supertonic3Manager::downloadAndCreate(base, MLComputeUnits::all, c.option));
        ASSERT_TRUE(manager->isAvailable());
        auto const style = lumora::syncWait(Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m1, base));
        EXPECT_EQ(style.name, "M1");
        for (auto const& [text, language] : { std::pair<std::string, std::string> { paragraph, "en" },
                 std::pair<std::string, std::string> { korean, "ko" } }) {
            SCOPED_TRACE(language);
            // The remaining arguments are left at their defaults. The checks below then require a
            // default silence of 0.05 seconds and the speed that chunkSeconds assumes.
            auto const result = lumora::syncWait(manager->synthesize(text, language, style));
            auto const chunks = Supertonic3TextChunker::chunk(text, language == "ko" ? 57 : 70);
            ASSERT_EQ(chunks.size(), language == "ko" ? 1U : 3U);
            expectSpelled(result.samples, chunks, language, 2205);
            float expected = chunkSeconds(chunks[0], language);
            for (std::size_t i = 1; i < chunks.size(); ++i) {
                expected = (chunkSeconds(chunks[i], language) + 0.05F) + expected;
            }
            EXPECT_NEAR(result.duration, expected, 1e-4);
        }
        lumora::syncWait(manager->cleanup());
    }
    EXPECT_FALSE(hub.requests().empty());
}

TEST_F(Supertonic3EndToEnd, AFailedDownloadLeavesNoManager)
{
    // The request for the repository's file list is answered with status 500. downloadAndCreate
    // must then throw a download error instead of returning a manager.
    hub.queueReply("/api/models/" + remotePath(Repo::supertonic3) + "/tree/main", { 500, {}, "down", "text/plain" });
    auto const error = test::thrownBy<Supertonic3Error>([&] {
        lumora::syncWait(Supertonic3Manager::downloadAndCreate(
            base, MLComputeUnits::all, Supertonic3VectorEstimator::dynamic(Q::int8)));
    });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::downloadFailed);
}

} // namespace
} // namespace velquor
