/*
 * Exercises LexiconAssetCache on lexicon files written into a temporary folder: which tokens
 * survive a load, when a later load reads the file again, and what a bad file throws and leaves
 * behind. The fixture writes the file, waits for the asynchronous ensureLoaded and turns a thrown
 * TTSError into its message; the failure table builds on the same helpers. Each test has its own
 * folder and cache, so it must write a file before it loads. The last test generates a
 * dictionary-sized lexicon with a Python script and loads that.
 */
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/TTSError.hpp"

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>

namespace velquor {
namespace {

using LexiconTokens = std::vector<std::string>;

// Holds each token of goodFile except x and y, so its "nope" entry loses everything to the filter
// while the others stay complete.
LexiconAssetCache::TokenSet const allowed { "h", "ə", "l", "O", "w", "ɜ", "ɹ", "d", "A", "b", "i" };

class LexiconLoading : public testing::Test {
protected:
    void write(std::string const& contents) const
    {
        // The stream is a temporary that closes at the end of the statement, so the contents are
        // on disk before the next load. Truncating makes a second write replace the first.
        std::ofstream(folder_.path() / LexiconAssetCache::fileName, std::ios::binary | std::ios::trunc) << contents;
    }

    void load(LexiconAssetCache& cache, LexiconAssetCache::TokenSet tokens = allowed) const
    {
        // Blocks until the load is done. An exception of the load has to surface from this call,
        // as failure() catches it around load().
        lumora::syncWait(cache.ensureLoaded(folder_.path(), std::move(tokens)));
    }

    // The message of the TTSError a load throws; empty when it succeeds.
    std::string failure(LexiconAssetCache& cache, LexiconAssetCache::TokenSet tokens = allowed) const
    {
        try {
            load(cache, std::move(tokens));
        } catch (TTSError const& error) {
            // Checked here so that each expected failure also proves its kind. Another exception
            // type is not caught and fails the test.
            EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
            return error.text();
        }
        return {};
    }

    lumora::test::TemporaryFolder folder_ { "lexicon" };
};

// Three "lower" entries and two "caseSensitive" ones; the tests count on these numbers. The extra
// "version" key, with a nested array and a null, must not disturb the load.
constexpr char const* goodFile = R"({"lower": {"hello": ["h", "ə", "l", "O"], "world": ["w", "ɜ", "ɹ", "l", "d"],
    "nope": ["x", "y"]}, "caseSensitive": {"A": ["A"], "B": ["b", "i"]}, "version": [1, {"x": null}]})";

TEST_F(LexiconLoading, KeepsOnlyAllowedTokensAndLogsTheCount)
{
    write(goodFile);
    LexiconAssetCache cache;
    EXPECT_TRUE(cache.lexicons().word.empty());
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    {
        // The sink is installed for the load alone; the shared pointer outside the block keeps the
        // messages readable afterwards.
        lumora::ScopedLogSink scoped(sink);
        load(cache);
    }
    auto const lexicons = cache.lexicons();
    EXPECT_EQ(lexicons.word.at("hello"), (LexiconTokens { "h", "ə", "l", "O" }));
    // An entry that loses all its tokens stays in the map with an empty list.
    EXPECT_EQ(lexicons.word.at("nope"), LexiconTokens {});
    EXPECT_EQ(lexicons.caseSensitive.at("B"), (LexiconTokens { "b", "i" }));
    // Counts the "lower" entries only, the emptied "nope" included: 3, not the 5 of both maps.
    EXPECT_THAT(sink->messages(), testing::Contains("Loaded lexicon cache: 3 entries"));
}

TEST_F(LexiconLoading, ReadsTheFileOnceWhileTheCaseSensitiveMapHasEntries)
{
    write(goodFile);
    LexiconAssetCache cache;
    load(cache);
    // With the file gone, a second read would throw the missing-file message, so an empty failure
    // proves that the loaded maps were used.
    std::filesystem::remove(folder_.path() / LexiconAssetCache::fileName);
    EXPECT_EQ(failure(cache), "");
    EXPECT_EQ(cache.lexicons().word.size(), 3U);
}

TEST_F(LexiconLoading, ReadsAgainWhileTheCaseSensitiveMapIsEmpty)
{
    write(R"({"lower": {"hello": ["h"]}, "caseSensitive": {}})");
    LexiconAssetCache cache;
    load(cache);
    // Different contents tell the two reads apart. The second load replaces the map and does not
    // merge into it: "world" appears and "hello" is gone.
    write(R"({"lower": {"world": ["w"]}, "caseSensitive": {}})");
    load(cache);
    auto const lexicons = cache.lexicons();
    EXPECT_EQ(lexicons.word.count("hello"), 0U);
    EXPECT_EQ(lexicons.word.at("world"), LexiconTokens { "w" });
}

TEST_F(LexiconLoading, CallersOnSeveralThreadsAllFindTheCacheLoaded)
{
    write(goodFile);
    LexiconAssetCache cache;
    constexpr int callers = 6;
    // Releases the callers together, so that their loads compete for a cache that is still empty.
    std::latch start(callers);
    std::atomic<int> complete { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            load(cache);
            auto const lexicons = cache.lexicons();
            // Once its own load returns, a caller must see both maps complete with goodFile's 3
            // and 2 entries, whichever thread did the reading.
            if (lexicons.word.size() == 3 && lexicons.caseSensitive.size() == 2) {
                ++complete;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(complete.load(), callers);
}

struct LexiconFailureCase {
    char const* name;
    std::string contents; // no file at all when empty
    // Only the expected start of the message, so that the detail after "Failed to load lexicon
    // cache: " stays open.
    std::string message;
    bool keepsEarlierLoad; // a load of the same cache before keeps its maps
};

class LexiconFailures : public LexiconLoading, public testing::WithParamInterface<LexiconFailureCase> { };

TEST_P(LexiconFailures, ThrowTheirMessage)
{
    auto const& row = GetParam();
    LexiconAssetCache cache;
    // An earlier load without case-sensitive entries, so that the failing load reads the file again.
    write(R"({"lower": {"hello": ["h"]}, "caseSensitive": {}})");
    load(cache);
    if (row.contents.empty()) {
        std::filesystem::remove(folder_.path() / LexiconAssetCache::fileName);
    } else {
        write(row.contents);
    }
    auto const message = failure(cache);
    // Cut to the row's length before comparing. If the load does not throw, the message is empty
    // and the row fails.
    EXPECT_EQ(message.substr(0, row.message.size()), row.message);
    // "hello" comes from the earlier load. Where the row expects 0, a "hello" in the failing file
    // must not show either: NumberToken has that key, yet nothing of it may be published.
    EXPECT_EQ(cache.lexicons().word.count("hello"), row.keepsEarlierLoad ? 1U : 0U);
}

// The cause decides what is left of the earlier load. A missing file, or one in which no "lower"
// entry keeps a token, leaves the old maps in place; a file that cannot be parsed or has the wrong
// shape empties them. An allowed "caseSensitive" entry does not make up for a "lower" map without
// usable entries.
INSTANTIATE_TEST_SUITE_P(LexiconLoading, LexiconFailures,
    testing::Values(
        LexiconFailureCase { "Missing", "", "Missing lexicon cache (expected us_lexicon_cache.json)", true },
        LexiconFailureCase { "NotJson", "{\"lower\": {", "Failed to load lexicon cache: ", false },
        LexiconFailureCase { "NotAnObject", "[1, 2]", "Failed to load lexicon cache: ", false },
        LexiconFailureCase {
            "WithoutCaseSensitive", R"({"lower": {"hello": ["h"]}})", "Failed to load lexicon cache: ", false },
        LexiconFailureCase {
            "WithoutLower", R"({"caseSensitive": {"A": ["A"]}})", "Failed to load lexicon cache: ", false },
        LexiconFailureCase { "NumberToken", R"({"lower": {"hello": ["h", 1]}, "caseSensitive": {}})",
            "Failed to load lexicon cache: ", false },
        LexiconFailureCase {
            "LowerIsAnArray", R"({"lower": [], "caseSensitive": {}})", "Failed to load lexicon cache: ", false },
        LexiconFailureCase { "EmptyLowerBesideCaseSensitive", R"({"lower": {}, "caseSensitive": {"A": ["A"]}})",
            "us_lexicon_cache.json had no entries within the allowed token set", true },
        LexiconFailureCase { "NoLowerEntryKeepsAToken",
            R"({"lower": {"xy": ["x", "y"]}, "caseSensitive": {"A": ["A"]}})",
            "us_lexicon_cache.json had no entries within the allowed token set", true },
        LexiconFailureCase { "InvalidUtf8", "{\"lower\": {\"\xFF\": [\"h\"]}, \"caseSensitive\": {}}",
            "Failed to load lexicon cache: ", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LexiconCmudict, TheWholeDictionaryLoads)
{
    lumora::test::TemporaryFolder folder("cmudict-lexicon");
    auto const script = lumora::test::sourceTree() / "tests/support/cmudict_lexicon.py";
    auto const file = folder.path() / LexiconAssetCache::fileName;
    std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    // An assertion, because without the generated file the rest has nothing to load. The single
    // quotes in the command keep paths with spaces in one piece.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    LexiconAssetCache::TokenSet symbols;
    for (auto const* symbol :
        { "ɑ", "æ", "ə", "ʌ", "ɔ", "W", "I", "ɛ", "ɜ", "ɹ", "A", "ɪ", "i", "O", "Y", "ʊ", "u", "b", "ʧ", "d", "ð", "f",
            "ɡ", "h", "ʤ", "k", "l", "m", "n", "ŋ", "p", "s", "ʃ", "t", "θ", "v", "w", "j", "z", "ʒ", "ˈ", "ˌ" }) {
        symbols.insert(symbol);
    }
    LexiconAssetCache cache;
    lumora::syncWait(cache.ensureLoaded(folder.path(), symbols));
    auto const lexicons = cache.lexicons();
    // Every word of the dictionary once, its other pronunciations left out.
    EXPECT_GT(lexicons.word.size(), 120000U);
    // The bounds are loose, so a dictionary with somewhat more or fewer words still passes.
    EXPECT_LT(lexicons.word.size(), 135000U);
    // The stress marks are in the allowed set, so their absence from these tokens comes from the
    // generated file and not from the filter.
    EXPECT_EQ(lexicons.word.at("tomato"), (LexiconTokens { "t", "ə", "m", "A", "t", "O" }));
    EXPECT_EQ(lexicons.word.at("church"), (LexiconTokens { "ʧ", "ə", "ɹ", "ʧ" }));
    EXPECT_EQ(lexicons.word.at("thought"), (LexiconTokens { "θ", "ɔ", "t" }));
    EXPECT_EQ(lexicons.caseSensitive.size(), 26U);
    EXPECT_EQ(lexicons.caseSensitive.at("W"), (LexiconTokens { "d", "ə", "b", "ə", "l", "j", "u" }));
    EXPECT_EQ(lexicons.caseSensitive.at("Y"), (LexiconTokens { "w", "I" }));
}

} // namespace
} // namespace velquor
