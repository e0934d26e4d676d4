/*
 * Takes a custom vocabulary along its whole path: a file is parsed, its terms get CTC token ids
 * from the tokenizer the test hub serves, and the loaded terms and models then feed the keyword
 * spotter and the fuzzy search tree. The fixture writes the files and counts model requests, so a
 * test can also check that a second load reuses the first download. Spotting works on hand-made
 * log-probability rows, so no encoder has to run.
 */
#include "engine/CtcRowsFixture.hpp"
#include "engine/CtcVocabularyFixture.hpp"
#include "engine/vocabulary/BKTree.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "platform/files/FileError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;

class VocabularyEndToEnd : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // XDG_DATA_HOME names the user's data directory, so it is moved into the test's folder
        // before a load could use the real one.
        environment.set("XDG_DATA_HOME", folder.path().string());
        test::serveCtcRepository(hub);
    }

    CustomVocabularyContext::LoadedWithCtcTokens loadVocabulary(std::string const& name, std::string const& bytes)
    {
        auto const file = folder / name;
        test::writeFile(file, bytes);
        return lumora::syncWait(CustomVocabularyContext::loadWithCtcTokens(file.string(), CtcModelVariant::ctc110m));
    }

    // Counts the requests whose path holds "/resolve/"; the comparison adds 1 or 0, so other
    // requests the hub saw are left out.
    std::size_t modelFetches() const
    {
        std::size_t count = 0;
        for (auto const& request : hub.requests()) {
            count += request.path.find("/resolve/") != std::string::npos;
        }
        return count;
    }
};

TEST_F(VocabularyEndToEnd, BothFormsGetTheTokenizersIdsOverOneDownloadAndAreSpottedWhereTheyAreSaid)
{
    auto const json = loadVocabulary("terms.json", R"({"minSimilarity": 0.6, "terms": [
        {"text": "Velquor", "tokenIds": [1, 2], "aliases": ["vel quor"]},
        {"text": "Mirlo", "weight": 4},
        {"text": "Kotlin", "minSimilarity": 2}]})");
    auto const fetchesAfterFirst = modelFetches();
    // The count has to be above zero here, or the equality after the second load would also hold
    // if nothing had been fetched at all.
    EXPECT_GT(fetchesAfterFirst, 0u);
    auto const simple = loadVocabulary("terms.txt", "# team words\nVelquor: vel quor\nMirlo\nKotlin\n");
    EXPECT_EQ(modelFetches(), fetchesAfterFirst) << "the models are fetched once";

    std::vector<Ids> const designed { test::velquorIds(), test::mirloIds(), test::kotlinIds() };
    for (auto const* loaded : { &json, &simple }) {
        ASSERT_EQ(loaded->vocab.terms.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            auto const& term = loaded->vocab.terms[i];
            SCOPED_TRACE(term.text());
            EXPECT_EQ(term.ctcTokenIds(), designed[i]);
            EXPECT_FALSE(term.tokenIds()) << "ids given in the file are dropped";
        }
        EXPECT_EQ(loaded->vocab.terms[0].aliases(), std::vector<std::string> { "vel quor" });
        EXPECT_TRUE(loaded->models.melSpectrogram && loaded->models.encoder);
        EXPECT_EQ(loaded->models.vocabulary.at(50), "qu");
    }
    // Kotlin's minSimilarity of 2 in the file comes out as 1, and Mirlo's weight is 4 where the
    // file gives it but 10 in the plain form, which names none.
    EXPECT_FLOAT_EQ(json.vocab.minSimilarity, 0.6f);
    EXPECT_EQ(json.vocab.terms[1].weight(), 4.0f);
    EXPECT_EQ(json.vocab.terms[2].minSimilarity(), 1.0f);
    EXPECT_EQ(simple.vocab.terms[1].weight(), 10.0f);

    // Rows as the CTC encoder would give them: each term's pieces heard at the frames designed for it.
    auto rows = test::quietRows(80, test::ctcTestBlankId + 1, test::ctcTestBlankId);
    // Each piece takes one frame and the end frame is one past the last piece, so Kotlin's three
    // pieces from frame 50 give frames 50 to 53 and a start time of 0.08 times 50 = 4 s.
    std::vector<std::size_t> const firstFrames { 10, 30, 50 };
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < designed[i].size(); ++k) {
            test::hear(rows, firstFrames[i] + k, designed[i][k]);
        }
    }
    CtcKeywordSpotter const spotter(simple.models, test::ctcTestBlankId);
    auto const result = spotter.spotKeywordsFromLogProbs(rows, 0.08, simple.vocab);
    ASSERT_EQ(result.detections.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto const& detection = result.detections[i];
        SCOPED_TRACE(detection.term.text());
        EXPECT_EQ(detection.term.text(), simple.vocab.terms[i].text());
        EXPECT_EQ(detection.startFrame, static_cast<std::int64_t>(firstFrames[i]));
        EXPECT_EQ(detection.endFrame, static_cast<std::int64_t>(firstFrames[i] + designed[i].size()));
        EXPECT_DOUBLE_EQ(detection.startTime, 0.08 * static_cast<double>(firstFrames[i]));
        EXPECT_FLOAT_EQ(detection.score, -0.25f);
    }

    BKTree const tree(simple.vocab.terms);
    // One substitution, e for i, turns this into Kotlin, so a limit of 1 finds that term and
    // leaves the other two out.
    auto const heard = tree.search("Kotlen", 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].term.text(), "Kotlin");
    EXPECT_EQ(heard[0].term.ctcTokenIds(), test::kotlinIds());
    EXPECT_EQ(heard[0].distance, 1);
}

TEST_F(VocabularyEndToEnd, AMissingVocabularyFileFailsAfterTheModelsAreReady)
{
    auto const missing = folder / "missing.txt";
    // The exception alone would not show the order of work; the models found in the cache
    // afterwards show that they were fetched before the file was read.
    EXPECT_THROW(
        lumora::syncWait(CustomVocabularyContext::loadWithCtcTokens(missing.string(), CtcModelVariant::ctc110m)),
        lumora::files::FileError);
    EXPECT_TRUE(CtcModels::modelsExist(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m)));
}

} // namespace
} // namespace velquor
