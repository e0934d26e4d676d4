#include <gtest/gtest.h>

#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"

#include <random>

namespace velquor {
namespace {

using Tokens = std::vector<ChunkToken>;

// hello world . the cat / Hello, Cat and a piece that continues a word.
TokenVocabulary const vocabulary { { 1, "\xE2\x96\x81hello" }, { 2, "\xE2\x96\x81world" }, { 3, "." },
    { 4, "\xE2\x96\x81the" },
    { 5,
        "\xE2\x96\x81"
        "cat" },
    { 6, "\xE2\x96\x81Hello" },
    { 7,
        "\xE2\x96\x81"
        "Cat" },
    { 8, "s" },
    { 9,
        "\xE2\x96\x81"
        "dog" } };

ChunkProcessor processor()
{
    return ChunkProcessor(std::make_shared<ArrayAudioSampleSource const>(std::vector<float> {}), 0,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
}

Tokens at(std::vector<std::pair<std::int64_t, std::int64_t>> const& idsAndFrames)
{
    Tokens tokens;
    for (auto const& [id, frame] : idsAndFrames) {
        tokens.push_back({ id, frame, 0.9F, 1 });
    }
    return tokens;
}

std::vector<std::int64_t> ids(Tokens const& tokens)
{
    std::vector<std::int64_t> result;
    for (auto const& token : tokens) {
        result.push_back(token.tokenId);
    }
    return result;
}

struct MergeCase {
    char const* name;
    Tokens left;
    Tokens right;
    std::vector<std::int64_t> merged;
};

class MergeStreams : public testing::TestWithParam<MergeCase> { };

TEST_P(MergeStreams, JoinsTheOverlapWithoutDoubledOrCutWords)
{
    auto const& row = GetParam();
    auto const merged = processor().mergeTokenStreams(row.left, row.right,
        ChunkProcessor::wordBoundaryTokenIds(vocabulary), ChunkProcessor::caseVariantIds(vocabulary));
    EXPECT_EQ(ids(merged), row.merged);
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, MergeStreams,
    testing::Values(
        MergeCase { "NoOverlapIsConcatenated", at({ { 1, 10 }, { 2, 20 } }), at({ { 4, 22 } }), { 1, 2, 4 } },
        MergeCase { "AlignedRun", at({ { 1, 10 }, { 2, 20 }, { 4, 30 } }), at({ { 2, 20 }, { 4, 31 }, { 5, 40 } }),
            { 1, 2, 4, 5 } },
        // 1.0 s apart (12.5 frames) is no longer the same token: nothing aligns, the midpoint decides.
        MergeCase {
            "SameIdsTooFarApart", at({ { 1, 10 }, { 4, 20 }, { 5, 30 } }), at({ { 4, 8 }, { 5, 43 } }), { 1, 4, 5 } },
        MergeCase { "CapitalisedVariantMatches", at({ { 1, 10 }, { 2, 20 }, { 4, 30 } }),
            at({ { 6, 10 }, { 2, 20 }, { 4, 30 }, { 9, 40 } }), { 1, 2, 4, 9 } },
        // Single overlap token on the right: midpoint join; the left keeps the word "cat" + "s", the right starts at
        // its next word.
        MergeCase { "MidpointInsideAWord", at({ { 4, 10 }, { 5, 20 }, { 8, 21 } }), at({ { 8, 21 }, { 9, 22 } }),
            { 4, 5, 8, 9 } },
        MergeCase {
            "LeftWithoutWordStartAfterMidpointStaysWhole", at({ { 4, 10 }, { 5, 20 } }), at({ { 8, 20 } }), { 4, 5 } }),
    [](auto const& info) { return std::string(info.param.name); });

struct CaseCase {
    char const* name;
    Tokens tokens;
    std::vector<std::int64_t> kept;
};

class CaseVariants : public testing::TestWithParam<CaseCase> { };

TEST_P(CaseVariants, OfTwoNearbyWordsTheLowerCaseOneRemains)
{
    auto const& row = GetParam();
    EXPECT_EQ(ids(processor().removeCaseVariantDuplicates(row.tokens, vocabulary)), row.kept);
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, CaseVariants,
    testing::Values(CaseCase { "CapitalisedSecond", at({ { 1, 100 }, { 6, 110 } }), { 1 } },
        CaseCase { "CapitalisedFirst", at({ { 6, 100 }, { 1, 110 } }), { 1 } },
        CaseCase { "SentenceEndBetween", at({ { 5, 100 }, { 3, 101 }, { 7, 110 } }), { 5, 3, 7 } },
        CaseCase { "ThirtyFramesApart", at({ { 1, 100 }, { 6, 130 } }), { 1, 6 } },
        CaseCase { "SameCaseTwice", at({ { 5, 100 }, { 5, 105 } }), { 5, 5 } }),
    [](auto const& info) { return std::string(info.param.name); });

// Streams of words cut at random seams, with tokens shifted, dropped or recased near each seam: merging them as
// chunks gives what folding each chunk into the whole stream so far gives.
TEST(ChunkMerge, ChunkListsMergeAsTheWholeStreamFold)
{
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<Tokens> chunks;
        std::int64_t start = 0;
        for (int c = 0; c < 8; ++c) {
            Tokens chunk;
            for (auto frame = start; frame < start + 200; frame += 1 + static_cast<std::int64_t>(random() % 4)) {
                auto id = static_cast<std::int64_t>(1 + random() % 9);
                chunk.push_back({ id, frame + static_cast<std::int64_t>(random() % 3 == 0), 0.9F, 1 });
            }
            chunks.push_back(chunk);
            start += 150 + static_cast<std::int64_t>(random() % 30);
        }
        auto const boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
        auto const variants = ChunkProcessor::caseVariantIds(vocabulary);
        auto folded = chunks.front();
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            folded = processor().mergeTokenStreams(folded, chunks[i], boundaries, variants);
        }
        ChunkProcessor::sortByTimestamp(folded);
        EXPECT_EQ(processor().mergeChunkLists(chunks, vocabulary),
            processor().removeCaseVariantDuplicates(folded, vocabulary))
            << trial;
    }
}

Tokens folded(std::vector<Tokens> const& chunks, TokenVocabulary const& pieces)
{
    auto const boundaries = ChunkProcessor::wordBoundaryTokenIds(pieces);
    auto const variants = ChunkProcessor::caseVariantIds(pieces);
    auto whole = chunks.front();
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        whole = processor().mergeTokenStreams(whole, chunks[i], boundaries, variants);
    }
    ChunkProcessor::sortByTimestamp(whole);
    return processor().removeCaseVariantDuplicates(whole, pieces);
}

// Words "the cat" over [from, to), a word start every other token; `shift` moves every frame.
Tokens catWords(std::int64_t from, std::int64_t to, std::int64_t shift = 0)
{
    Tokens tokens;
    for (auto frame = from; frame < to; frame += 5) {
        tokens.push_back({ (frame / 5) % 2 == 0 ? 4 : 8, frame + shift, 0.9F, 1 });
    }
    return tokens;
}

struct SeamCase {
    char const* name;
    std::vector<Tokens> chunks;
    TokenVocabulary pieces = vocabulary;
};

class Seams : public testing::TestWithParam<SeamCase> { };

// Each seam scans the stream from where the previous one settled: what that skips must never change the result.
TEST_P(Seams, MergeAsTheWholeStreamFold)
{
    auto const& row = GetParam();
    auto const merged = processor().mergeChunkLists(row.chunks, row.pieces);
    EXPECT_EQ(merged, folded(row.chunks, row.pieces));
    EXPECT_FALSE(merged.empty());
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, Seams,
    testing::Values(SeamCase { "ManyChunksInOrder",
                        [] {
                            std::vector<Tokens> chunks;
                            for (std::int64_t start = 0; start < 4000; start += 160) {
                                chunks.push_back(catWords(start, start + 190, start % 3 == 0));
                            }
                            return chunks;
                        }() },
        SeamCase { "SilentChunksBetween", { catWords(0, 190), {}, catWords(160, 350), {}, {}, catWords(320, 510) } },
        SeamCase { "FirstChunkSilent", { {}, catWords(0, 190), catWords(160, 350) } },
        // The third chunk starts before the second's window: the tokens the second seam settled are merged again.
        SeamCase {
            "WindowMovesBack", { catWords(0, 400), catWords(300, 600), catWords(20, 700, 1), catWords(650, 900) } },
        // Nothing starts a word: a seam keeps the whole stream so far in play.
        SeamCase {
            "NoWordStarts", { catWords(0, 190), catWords(160, 350), catWords(320, 510) }, { { 4, "a" }, { 8, "b" } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkMerge, VocabularyTables)
{
    auto const boundaries = ChunkProcessor::wordBoundaryTokenIds(vocabulary);
    ASSERT_TRUE(boundaries.has_value());
    EXPECT_TRUE(boundaries->contains(3)); // punctuation alone
    EXPECT_FALSE(boundaries->contains(8)); // continues a word
    auto const variants = ChunkProcessor::caseVariantIds(vocabulary);
    ASSERT_TRUE(variants.has_value());
    EXPECT_EQ(variants->at(6), 1);
    EXPECT_EQ(variants->at(7), 5);
    EXPECT_FALSE(variants->contains(2));
    EXPECT_FALSE(ChunkProcessor::wordBoundaryTokenIds({}).has_value());
    EXPECT_FALSE(ChunkProcessor::caseVariantIds({ { 1, "a" }, { 2, "b" } }).has_value());
}

} // namespace
} // namespace velquor
