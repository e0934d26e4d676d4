/*
 * Checks how text becomes CTC ids through a tokenizer.json on disk, and how loading such a file
 * fails. Tests take the small fixture document, change one part of it, write it to a temporary
 * folder and load it through CtcTokenizer, so the file reader is exercised along with the merging.
 * The expected ids follow from the fixture's numbering: "a" to "z" are 2 to 27, the merged pieces
 * start at 28, and the added "qu" is 50. The failure tests load the same folder through
 * BpeTokenizer and CtcTokenizer and compare how each reports the problem.
 */
#include "engine/vocabulary/CtcTokenizer.hpp"
#include "engine/CtcVocabularyFixture.hpp"
#include "engine/vocabulary/BpeTokenizer.hpp"
#include "platform/files/FileError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;
using nlohmann::json;

class TokenizerTest : public testing::Test {
protected:
    // Writes the document as the folder's tokenizer.json and loads it. A second call in the same
    // test replaces the file, so a test can load, change its document and load again. The load is
    // asynchronous, hence the syncWait.
    CtcTokenizer loaded(json const& document)
    {
        test::writeTokenizer(folder.path(), document);
        return lumora::syncWait(CtcTokenizer::load(folder.path()));
    }

    lumora::test::TemporaryFolder folder { "ctc-tokenizer" };
};

// One text with its expected ids. `withMark` chooses between encode, which puts a word mark before
// the text, and encodeWithoutBoundary, which treats it as the continuation of a word.
struct EncodingCase {
    char const* name;
    char const* text;
    bool withMark;
    Ids ids;
};

class TokenizerEncodings : public TokenizerTest, public testing::WithParamInterface<EncodingCase> { };

TEST_P(TokenizerEncodings, PiecesMergeByRankAndMapToTheirIds)
{
    auto const tokenizer = loaded(test::ctcTokenizerDocument());
    auto const& row = GetParam();
    EXPECT_EQ(row.withMark ? tokenizer.encode(row.text) : tokenizer.encodeWithoutBoundary(row.text), row.ids);
    // The same text goes through the underlying BPE tokenizer with special tokens asked for, and
    // must give the same ids.
    EXPECT_EQ(tokenizer.bpeTokenizer().encode(row.text, true, row.withMark), row.ids)
        << "special tokens change nothing";
}

// Merges run by rank, not from left to right. "velquor" with the mark ends as "▁vel", "qu", "or",
// which is 30, 50, 32. Without the mark "mirlo" can't reach "▁m", so it stops at "m", "ir", "lo":
// 14, 34, 35. Spaces become marks, and of equal pairs the leftmost merges first: three marks give
// 38 and then a single 1. A literal "<unk>" gets no special treatment and is cut into characters,
// of which "<" and ">" are unknown.
INSTANTIATE_TEST_SUITE_P(CtcTokenizer, TokenizerEncodings,
    testing::Values(EncodingCase { "EmptyWithMark", "", true, { 1 } },
        EncodingCase { "EmptyWithoutMark", "", false, {} },
        EncodingCase { "WordWithAnAddedPiece", "velquor", true, test::velquorIds() },
        EncodingCase { "UpperCase", "VELQUOR", true, test::velquorIds() },
        EncodingCase { "FullWidth", "\uFF36\uFF25\uFF2C\uFF31\uFF35\uFF2F\uFF32", true, test::velquorIds() },
        EncodingCase { "WholeWordPiece", "Mirlo", true, test::mirloIds() },
        EncodingCase { "ContinuationHasNoMarkedPieces", "mirlo", false, { 14, 34, 35 } },
        EncodingCase { "TwoSpacesMergeIntoOneDoubleMark", "a  b", false, { 2, 38, 3 } },
        EncodingCase { "ThreeMarksMergeLeftmostFirst", "a   b", false, { 2, 38, 1, 3 } },
        EncodingCase { "LeadingSpaceAndTheMark", " a", true, { 38, 2 } },
        EncodingCase { "TabStaysATab", "a\tb", false, { 2, 0, 3 } },
        EncodingCase { "UnknownTextIsCutIntoCharacters", "<unk>", false, { 0, 22, 15, 12, 0 } },
        EncodingCase { "AccentedLetterIsUnknown", "\u00E9", false, { 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(TokenizerTest, TheEmptyTextHasTwoVariantsAndAnAllUnknownWordOne)
{
    // The variants are the text with the mark and the text without it; for an empty text these are
    // the lone mark and nothing.
    EXPECT_EQ(loaded(test::ctcTokenizerDocument()).encodeVariants(""), (std::vector<Ids> { { 1 }, {} }));

    // With "z" out of the vocabulary and "▁ z" as a merge, the marked form is one piece "▁z" and
    // the unmarked form is "z". Neither has an id, so both encode to 0 and the duplicate is left
    // out.
    auto document = test::ctcTokenizerDocument();
    document["model"]["vocab"].erase("z");
    document["model"]["merges"].insert(document["model"]["merges"].begin(), "\u2581 z");
    EXPECT_EQ(loaded(document).encodeVariants("z"), (std::vector<Ids> { { 0 } })) << "both are one unknown piece";
}

// A change to the document and the id that an unknown character must then get.
struct UnknownCase {
    char const* name;
    std::function<void(json&)> change;
    std::int64_t id;
};

class UnknownFallbacks : public TokenizerTest, public testing::WithParamInterface<UnknownCase> { };

TEST_P(UnknownFallbacks, AnAddedUnknownThenTheVocabularysThenZero)
{
    auto document = test::ctcTokenizerDocument();
    // Moves the vocabulary's unknown id from 0 to 7, so that it can be told apart from the final
    // fallback of 0.
    document["model"]["vocab"]["<unk>"] = 7;
    GetParam().change(document);
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("\u00E9"), Ids { GetParam().id });
}

INSTANTIATE_TEST_SUITE_P(CtcTokenizer, UnknownFallbacks,
    testing::Values(UnknownCase { "AddedFirst",
                        [](json& d) {
                            d["added_tokens"].push_back({ { "content", "<unk>" }, { "id", 99 } });
                        },
                        99 },
        UnknownCase { "VocabularyNext", [](json&) {}, 7 },
        UnknownCase { "ZeroWithoutEither", [](json& d) { d["model"]["vocab"].erase("<unk>"); }, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(TokenizerTest, AnAddedPieceOfSeveralCharactersIsUsedOnlyWhenTheMergesBuildIt)
{
    // "qu" has id 31 in the vocabulary and 50 among the added tokens; the added one wins.
    auto document = test::ctcTokenizerDocument();
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("qu"), Ids { 50 });
    auto& merges = document["model"]["merges"];
    // Relies on the fixture listing "q u": std::find would otherwise return end(), which can't be
    // erased. Without the rule "q" and "u" stay apart as 18 and 22, because added tokens aren't
    // searched for in the raw text.
    merges.erase(std::find(merges.begin(), merges.end(), json("q u")));
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("qu"), (Ids { 18, 22 }));
}

TEST_F(TokenizerTest, ARuleListedTwiceActsWithItsFirstRank)
{
    auto document = test::ctcTokenizerDocument();
    document["model"]["vocab"]["uo"] = 45;
    auto& merges = document["model"]["merges"];
    // At this rank "u o" beats "q u", so "quo" becomes "q", "uo". If the copy appended below set
    // the rank, "q u" would go first and the result would be 50, 16.
    merges.insert(merges.begin(), "u o"); // ahead of "q u"
    merges.push_back("u o");
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("quo"), (Ids { 18, 45 }));
}

TEST_F(TokenizerTest, MalformedRulesAreDroppedAndRulesHoldingASpaceNeverApply)
{
    auto document = test::ctcTokenizerDocument();
    auto& merges = document["model"]["merges"];
    // "a b c" and "x  y" are kept with a space inside one half. They can't match, since spaces in
    // the text have already become marks. "  c d" loses its leading spaces and is an ordinary
    // rule. The other four lack one half or both and are dropped.
    for (auto const* rule : { "a b c", "x  y", "nospace", "", "   ", "z ", "  c d" }) {
        merges.push_back(rule);
    }
    auto const tokenizer = loaded(document);
    EXPECT_EQ(tokenizer.encodeWithoutBoundary("abc"), (Ids { 2, 3, 4 }));
    EXPECT_EQ(tokenizer.encodeWithoutBoundary("xy"), (Ids { 25, 26 }));
    // The fixture has 15 rules, and 15 + 3 = 18.
    EXPECT_EQ(tokenizer.bpeTokenizer().merges().size(), 18u) << "three rules kept, four strings dropped";
    EXPECT_EQ(tokenizer.bpeTokenizer().merges().back(), (std::pair<std::string, std::string> { "c", "d" }));
    // The rule applies, but "cd" has no id of its own, so the merged piece is unknown. The single
    // 0 instead of 4, 5 proves that the merge took place.
    EXPECT_EQ(tokenizer.encodeWithoutBoundary("cd"), Ids { 0 }) << "leading spaces are skipped";
}

TEST_F(TokenizerTest, AFileWithoutAddedTokensLoads)
{
    auto document = test::ctcTokenizerDocument();
    document.erase("added_tokens");
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("qu"), Ids { 31 });
    // In turn: no id, no content, not an object, and an id that isn't an integer. None of them may
    // replace the vocabulary's 31 or make the load fail.
    document["added_tokens"]
        = { { { "content", "qu" } }, { { "id", 3 } }, "junk", { { "content", "qu" }, { "id", 1.5 } } };
    EXPECT_EQ(loaded(document).encodeWithoutBoundary("qu"), Ids { 31 }) << "incomplete entries are skipped";
}

// `contents` is a function, so the file's text is built when the test runs. `description` is the
// exact message of the BPE error.
struct LoadErrorCase {
    char const* name;
    std::function<std::string()> contents;
    BpeTokenizer::Error::Kind kind;
    char const* description;
};

class TokenizerLoadErrors : public TokenizerTest, public testing::WithParamInterface<LoadErrorCase> { };

TEST_P(TokenizerLoadErrors, EachRefusalNamesWhatIsWrong)
{
    // Written raw instead of through loaded(), because the root may not be an object and both
    // loaders have to read the same file.
    test::writeFile(folder.path() / "tokenizer.json", GetParam().contents());
    try {
        BpeTokenizer::load(folder.path());
        FAIL() << "loaded";
    } catch (BpeTokenizer::Error const& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_STREQ(error.what(), GetParam().description);
    }
    try {
        // CtcTokenizer reports each of these failures as one kind and keeps the BPE message after
        // its own prefix.
        lumora::syncWait(CtcTokenizer::load(folder.path()));
        FAIL() << "loaded";
    } catch (CtcTokenizer::Error const& error) {
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::initializationFailed);
        EXPECT_EQ(error.what(), std::string("Failed to initialize HuggingFace tokenizer: ") + GetParam().description);
    }
}

// The fixture document with one change, as text, so that a case fails for that change alone.
std::string tokenizerWith(std::function<void(json&)> const& change)
{
    auto document = test::ctcTokenizerDocument();
    change(document);
    return document.dump();
}

// Wrong values count as missing fields: an id of 2.5, or one above the signed 64-bit maximum, is
// reported as a missing model.vocab. The type is compared with its case, so "bpe" is refused.
INSTANTIATE_TEST_SUITE_P(CtcTokenizer, TokenizerLoadErrors,
    testing::Values(LoadErrorCase { "RootIsAnArray", [] { return std::string("[]"); },
                        BpeTokenizer::Error::Kind::invalidJSON, "Invalid JSON: Root is not a dictionary" },
        LoadErrorCase { "NoModel", [] { return tokenizerWith([](json& d) { d.erase("model"); }); },
            BpeTokenizer::Error::Kind::missingField, "Missing required field: model" },
        LoadErrorCase { "NoType", [] { return tokenizerWith([](json& d) { d["model"].erase("type"); }); },
            BpeTokenizer::Error::Kind::missingField, "Missing required field: model.type" },
        LoadErrorCase { "LowerCaseType", [] { return tokenizerWith([](json& d) { d["model"]["type"] = "bpe"; }); },
            BpeTokenizer::Error::Kind::unsupportedTokenizerType,
            "Unsupported tokenizer type: bpe. Only 'BPE' is supported." },
        LoadErrorCase { "FractionalId", [] { return tokenizerWith([](json& d) { d["model"]["vocab"]["a"] = 2.5; }); },
            BpeTokenizer::Error::Kind::missingField, "Missing required field: model.vocab" },
        LoadErrorCase { "IdPastSixtyFourBits",
            [] { return tokenizerWith([](json& d) { d["model"]["vocab"]["a"] = 18446744073709551615ull; }); },
            BpeTokenizer::Error::Kind::missingField, "Missing required field: model.vocab" },
        LoadErrorCase { "MergesAsPairs",
            [] {
                // Merges have to be strings such as "a b"; a two-element array for a rule refuses
                // the whole list.
                return tokenizerWith([](json& d) {
                    d["model"]["merges"] = json::array({ json::array({ "a", "b" }) });
                });
            },
            BpeTokenizer::Error::Kind::missingField, "Missing required field: model.merges" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(TokenizerTest, FileErrorsCarryTheFolderOrFileAndThePlatformsErrorsPassThrough)
{
    auto const empty = folder.path() / "empty";
    fs::create_directories(empty);
    try {
        BpeTokenizer::load(empty);
        FAIL();
    } catch (BpeTokenizer::Error const& error) {
        EXPECT_EQ(error.kind(), BpeTokenizer::Error::Kind::fileNotFound);
        // BpeTokenizer names the full path of the file, while CtcTokenizer below names only the
        // folder.
        EXPECT_EQ(error.what(), "tokenizer.json not found at " + (empty / "tokenizer.json").string());
    }
    try {
        lumora::syncWait(CtcTokenizer::load(empty));
        FAIL();
    } catch (CtcTokenizer::Error const& error) {
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
        EXPECT_EQ(error.what(), "tokenizer.json not found at " + empty.string());
    }

    // The file exists but its JSON is cut off. The decoder's own error comes out, not a
    // BpeTokenizer::Error.
    test::writeFile(folder.path() / "tokenizer.json", "{\"model\": ");
    EXPECT_THROW(BpeTokenizer::load(folder.path()), lumora::json::JsonDecodeError);
    auto const unreadable = folder.path() / "unreadable";
    // A folder under the file's name exists but can't be read as a file, which sets this case
    // apart from fileNotFound.
    fs::create_directories(unreadable / "tokenizer.json");
    EXPECT_THROW(BpeTokenizer::load(unreadable), lumora::files::FileError);

    EXPECT_STREQ(CtcTokenizer::Error::missingFile("vocab.json", empty).what(),
        ("Missing required file 'vocab.json' in " + empty.string()).c_str());
}

// load() without a folder looks below the user's data directory, which the test points at its
// temporary folder.
TEST_F(TokenizerTest, TheDefaultFolderIsThe110MModelsOne)
{
    test::EnvironmentChanges environment;
    environment.set("XDG_DATA_HOME", folder.path().string());
    test::writeTokenizer(
        folder.path() / "Velquor" / "Models" / "parakeet-ctc-110m-coreml", test::ctcTokenizerDocument());
    EXPECT_EQ(lumora::syncWait(CtcTokenizer::load()).encode("mirlo"), test::mirloIds());

    // Both variables are cleared, so neither can supply a data directory.
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    try {
        lumora::syncWait(CtcTokenizer::load());
        FAIL();
    } catch (CtcTokenizer::Error const& error) {
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::applicationSupportNotFound);
        EXPECT_STREQ(error.what(), "Application Support directory not found");
    }
}

} // namespace
} // namespace velquor
