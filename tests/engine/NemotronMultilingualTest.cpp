/*
 * Checks how multilingual metadata becomes a configuration, how a language code picks a prompt id,
 * and how token ids decode into text plus a language. The fixture turns a JSON literal into a file
 * in a temporary folder, since the configuration and the tokenizer are both built from paths. Each
 * test is a table whose rows run under a SCOPED_TRACE, so a failed expectation names its row.
 * GoogleTest builds a new fixture for each test, so each starts with a folder object of its own.
 */
#include "engine/HubFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquor::nemotron_multilingual_test {
namespace {

class NemotronMultilingualTest : public ::testing::Test {
protected:
    std::filesystem::path write(std::string const& name, std::string const& json)
    {
        auto const file = folder.path() / name;
        test::writeFile(file, json);
        return file;
    }

    // The name is fixed, so the rows of one test share a path, and each document has to be parsed
    // before the next one is written.
    NemotronMultilingualStreamingConfig read(std::string const& json)
    {
        return NemotronMultilingualStreamingConfig::from(write("metadata.json", json));
    }

    lumora::test::TemporaryFolder folder { "nemotron-multilingual" };
};

TEST_F(NemotronMultilingualTest, EveryKeyHasItsDefaultAndOnlyTheDerivedOnesFollowOthers)
{
    // 112 mel frames of 10 ms give 1120 ms, 9 more frames give the total of 121, and 160 samples a
    // frame give 17920.
    NemotronMultilingualStreamingConfig const plain;
    EXPECT_EQ(plain.chunkMs, 1120);
    EXPECT_EQ(plain.totalMelFrames, 121);
    EXPECT_EQ(plain.blankIdx, 13087);
    EXPECT_EQ(plain.chunkSamples(), 17920);

    struct Row {
        char const* name;
        char const* json;
        std::function<void(NemotronMultilingualStreamingConfig const&)> expect;
    };
    Row const rows[] = {
        { "an empty object is the plain defaults", "{}", [&](auto const& c) { EXPECT_EQ(c, plain); } },
        { "the total adds 9, not the pre-encode cache", R"({"chunk_mel_frames": 56, "pre_encode_cache": 16})",
            [](auto const& c) {
                // Only the frame count moves these two: 56 * 10 = 560 and 56 + 9 = 65. Adding the
                // pre-encode cache of 16 instead would give 72.
                EXPECT_EQ(c.chunkMs, 560);
                EXPECT_EQ(c.totalMelFrames, 65);
                EXPECT_EQ(c.preEncodeCache, 16);
            } },
        { "the blank follows the vocabulary", R"({"vocab_size": 1024})",
            [](auto const& c) {
                // Without blank_idx the blank takes the value of vocab_size. The next row gives 0,
                // which has to count as a given value and not as a missing one.
                EXPECT_EQ(c.vocabSize, 1024);
                EXPECT_EQ(c.blankIdx, 1024);
            } },
        { "a blank of its own, 0", R"({"vocab_size": 1024, "blank_idx": 0})",
            [](auto const& c) { EXPECT_EQ(c.blankIdx, 0); } },
        { "a count written as a string", R"({"chunk_mel_frames": "56", "chunk_ms": 700})",
            [](auto const& c) {
                // The string is not converted, so the frames fall back to 112. The total follows
                // those frames, 112 + 9 = 121, and the explicit chunk_ms of 700 changes nothing
                // but its own field.
                EXPECT_EQ(c.chunkMelFrames, 112);
                EXPECT_EQ(c.chunkMs, 700);
                EXPECT_EQ(c.totalMelFrames, 121);
            } },
        { "prompts and tags", R"({"prompt_dictionary": {"en": 3, "pt-BR": 7}, "lang_tag_token_ids": [9, 4, 9]})",
            [](auto const& c) {
                EXPECT_EQ(c.promptDictionary, (std::map<std::string, std::int64_t> { { "en", 3 }, { "pt-BR", 7 } }));
                EXPECT_EQ(c.langTagTokenIds, (std::set<std::int64_t> { 4, 9 }));
            } },
        { "one unusable prompt drops the dictionary", R"({"prompt_dictionary": {"en": 3, "fr": "4"}})",
            [](auto const& c) {
                // The string "4" costs the valid "en" entry too: the default dictionary comes
                // back, not a partial one.
                EXPECT_EQ(c.promptDictionary, (std::map<std::string, std::int64_t> { { "auto", 101 } }));
            } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        row.expect(read(row.json));
    }
    // All three are well-formed JSON, so they pass the parser and fail for not being an object.
    // The unclosed brace further down fails in the parser and surfaces as its own exception type.
    for (char const* notAnObject : { "[1, 2]", "5", "\"x\"" }) {
        SCOPED_TRACE(notAnObject);
        try {
            (void)read(notAnObject);
            ADD_FAILURE() << "read";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.detail(), "Invalid multilingual metadata.json format");
        }
    }
    EXPECT_THROW((void)read("{"), lumora::json::JsonDecodeError);
}

TEST_F(NemotronMultilingualTest, ALanguageFindsItsPromptByCodeSeparatorRegionAndLanguage)
{
    NemotronMultilingualStreamingConfig plain;
    auto config = plain;
    // There is no plain "pt", so pt_br reaches 11 only if separator and region case are evened
    // out. There is no "de" either, so de_at reaches 14 only through the key as written.
    config.promptDictionary = { { "auto", 101 }, { "pt-BR", 11 }, { "en", 12 }, { "zh", 13 }, { "de_at", 14 } };
    struct Row {
        char const* name;
        NemotronMultilingualStreamingConfig const* config;
        std::optional<std::string> code;
        std::int64_t prompt;
    };
    // Without a "pt-BR" key the region has to be dropped: pt-BR misses, then pt gives 21.
    auto onlyPt = plain;
    onlyPt.promptDictionary = { { "pt", 21 } };
    Row const rows[] = {
        { "none", &plain, std::nullopt, 101 },
        { "empty", &plain, "", 101 },
        { "unknown", &plain, "fr", 101 },
        { "auto as a key", &plain, "auto", 101 },
        { "an underscore and a lower-case region", &config, "pt_br", 11 },
        { "the exact key", &config, "de_at", 14 },
        { "a region, then the language alone", &onlyPt, "pt-BR", 21 },
        { "en_us to en", &config, "en_us", 12 },
        { "upper case to en", &config, "EN", 12 },
        { "a script and region to zh", &config, "zh-hans-cn", 13 },
        { "leading dashes skipped", &config, "--en", 12 },
        { "a dash alone", &config, "-", 101 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.config->promptId(row.code), row.prompt);
    }
}

TEST_F(NemotronMultilingualTest, TagsNameTheLanguageAndTheRestIsTheText)
{
    auto const vocabulary
        = write("tokenizer.json", R"({"0": "<en>", "1": "<fr>", "2": "\u2581Hello", "3": "\u2581\u2581",
        "4": "\u2581world", "5": "fr", "7": "<>", "8": "\n", "9": "\u2581bonjour"})");
    NemotronMultilingualTokenizer const tokenizer(vocabulary, { 0, 1, 5, 6, 7 });
    struct Row {
        char const* name;
        std::vector<std::int64_t> ids;
        NemotronMultilingualDecoded decoded;
    };
    // In the first row tag 0 sets en, and tag 1 is left out of the text without changing the
    // language. In the second, the marks between the words add up to three spaces and shrink to
    // one. An empty language, from <>, is distinct from none.
    Row const rows[] = {
        { "the first tag names the language", { 0, 2, 1, 4 }, { "Hello world", "en" } },
        { "inner runs of spaces collapse", { 2, 3, 4 }, { "Hello world", std::nullopt } },
        { "a tag without a piece leaves the language open", { 6, 1, 9 }, { "bonjour", "fr" } },
        { "a tag without brackets", { 5, 9 }, { "bonjour", "fr" } },
        { "empty brackets", { 7, 2 }, { "Hello", "" } },
        { "a closing line break stays", { 2, 8 }, { "Hello\n", std::nullopt } },
        { "no ids", {}, { "", std::nullopt } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokenizer.decode(row.ids), row.decoded);
    }
    // Tag 5 also spells fr, but the lookup returns 1. Case matters here, while the prompt lookup
    // lets EN find en.
    EXPECT_EQ(tokenizer.langTagTokenId("fr"), 1);
    EXPECT_EQ(tokenizer.langTagTokenId("FR"), std::nullopt);
    EXPECT_EQ(tokenizer.langTagTokenId("de"), std::nullopt);
    // The raw piece keeps its word mark, which decode() turns into a space or trims.
    EXPECT_EQ(tokenizer.rawToken(4), "\u2581world");
    EXPECT_EQ(tokenizer.rawToken(6), std::nullopt);
    EXPECT_THROW(NemotronMultilingualTokenizer(folder.path() / "absent.json", {}), std::exception);
}

} // namespace
} // namespace velquor::nemotron_multilingual_test
