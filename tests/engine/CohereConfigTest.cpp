/*
 * Checks the text side of the Cohere recogniser: the prompt ids per language, the lookup of
 * languages by code, the joining of token pieces into text and the loading of the vocabulary file.
 * The detokenizer tests share one small hand-made vocabulary whose entries are chosen for their
 * edge cases. The loader tests write a vocab.json into a temporary folder and compare the
 * resulting map, or the error, with the row.
 */
#include "engine/asr/cohere/CohereAsrConfig.hpp"
#include "engine/asr/cohere/CohereAsrError.hpp"
#include "engine/asr/cohere/CohereVocabulary.hpp"
#include "platform/files/FileError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor::cohere_config_test {
namespace {

using Language = CohereAsrConfig::Language;

TEST(CohereAsrConfig, ThePromptSelectsTheLanguageTwiceBetweenTheStyleTokens)
{
    EXPECT_EQ(CohereAsrConfig::promptSequence(Language::english),
        (CohereAsrConfig::Prompt { 13764, 7, 4, 16, 62, 62, 5, 9, 11, 13 }));
    // The language id fills positions 4 and 5, where English has 62.
    EXPECT_EQ(CohereAsrConfig::promptSequence(Language::korean)[4], 110);
    EXPECT_EQ(CohereAsrConfig::promptSequence(Language::korean)[5], 110);
}

TEST(CohereAsrConfig, EveryLanguageIsFoundByItsExactCodeAndNothingElse)
{
    // Fixes the count first, since the loop below would pass on an empty list.
    ASSERT_EQ(CohereAsrConfig::allCases().size(), 14u);
    for (auto const language : CohereAsrConfig::allCases()) {
        // The round trip also fails if two languages share a code, because the lookup can return
        // just one of them.
        EXPECT_EQ(CohereAsrConfig::language(CohereAsrConfig::rawValue(language)), language)
            << CohereAsrConfig::englishName(language);
    }
    EXPECT_EQ(CohereAsrConfig::tokenId(Language::spanish), 169);
    EXPECT_EQ(CohereAsrConfig::englishName(Language::vietnamese), "Vietnamese");
    // Near misses: the lookup neither folds case nor trims spaces nor accepts a longer code.
    for (char const* code : { "EN", "eng", "", "en " }) {
        EXPECT_EQ(CohereAsrConfig::language(code), std::nullopt) << code;
    }
}

CohereVocabulary const& pieces()
{
    // C3 A9 is the UTF-8 form of U+00E9, and E2 82 is the start of a three-byte sequence without
    // its end. U+2581 marks a word boundary and turns into a space.
    static CohereVocabulary const vocabulary { { 3, "<|endoftext|>" }, { 62, "<|en|>" }, { 1000, "\u2581Hello" },
        { 195, "<0xC3>" }, { 169, "<0xA9>" }, { 1001, "\u2581ok" }, { 1002, "<0xZZ>" }, { 65, "<0x41>" },
        { 1003, "\u2581" }, { 1004, "" }, { 1005, "a\u2581\u2581b" }, { 1006, "\t\u3000" }, { 1007, "\n" },
        { 1008, "<0x+A>" }, { 1009, "<0x4>" }, { 1010, "<0xE2>" }, { 1011, "<0x82>" } };
    return vocabulary;
}

struct DetokenizeCase {
    char const* name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(DetokenizeCase const& row, std::ostream* out) { *out << row.name; }
    std::vector<std::int64_t> ids;
    std::string text;
};

class CohereDetokenize : public testing::TestWithParam<DetokenizeCase> { };

TEST_P(CohereDetokenize, JoinsPiecesDecodesBytesAndTrims)
{
    EXPECT_EQ(cohereDetokenize(GetParam().ids, pieces()), GetParam().text);
}

// Byte pieces gather until a text piece or the end, then decode together: C3 before a word gives
// one U+FFFD, and so does the cut pair E2 82. Control, unknown and empty pieces are skipped
// without ending the run, so C3 and A9 still join across them. "<0x+A>" has two characters after
// the x and reads as byte 0A, while "<0x4>" is too short and stays text. Trimming takes spaces,
// tabs and U+3000 off the ends but stops at a line break, so the space after it survives.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereDetokenize,
    testing::Values(DetokenizeCase { "NoIds", {}, "" },
        DetokenizeCase { "ControlPieceThenWord", { 62, 1000 }, "Hello" },
        DetokenizeCase { "BytesThenWord", { 195, 169, 1001 }, "\u00E9 ok" },
        DetokenizeCase { "LoneByteAtTheEnd", { 195 }, "\uFFFD" },
        DetokenizeCase { "LoneByteBeforeAWord", { 1000, 195, 1001 }, "Hello\uFFFD ok" },
        DetokenizeCase { "CutSequenceIsOneReplacement", { 1010, 1011, 1001 }, "\uFFFD ok" },
        DetokenizeCase { "NotHexIsAPiece", { 1002 }, "<0xZZ>" }, DetokenizeCase { "HexByte", { 65 }, "A" },
        DetokenizeCase { "PlusSignedByte", { 1008 }, "\n" }, DetokenizeCase { "ShortFormIsAPiece", { 1009 }, "<0x4>" },
        DetokenizeCase { "SkippedIdsKeepBytesTogether", { 195, 3, 4, -7, 999, 1004, 169 }, "\u00E9" },
        DetokenizeCase { "BoundariesAtTheEndsAreTrimmed", { 1003, 1005, 1003 }, "a  b" },
        DetokenizeCase { "TabsAndIdeographicSpacesAreTrimmed", { 1006, 1000, 1006 }, "Hello" },
        DetokenizeCase { "LineBreaksStay", { 1007, 1000 }, "\n Hello" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CohereDetokenize, AnEmptyVocabularyGivesNoText)
{
    EXPECT_EQ(cohereDetokenize(std::vector<std::int64_t> { 5, 6 }, {}), "");
}

struct VocabularyCase {
    char const* name;
    friend void PrintTo(VocabularyCase const& row, std::ostream* out) { *out << row.name; }
    char const* document;
    std::optional<CohereVocabulary> pieces; // none: "Invalid vocab.json format"
};

class CohereVocabularyFile : public testing::TestWithParam<VocabularyCase> { };

TEST_P(CohereVocabularyFile, LoadsTextsUnderDecimalKeysOnly)
{
    lumora::test::TemporaryFolder folder("cohere-vocab");
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // loaded.
    std::ofstream(folder.path() / "vocab.json") << GetParam().document;
    if (GetParam().pieces) {
        EXPECT_EQ(loadCohereVocabulary(folder.path()), *GetParam().pieces);
        return;
    }
    try {
        loadCohereVocabulary(folder.path());
        FAIL() << "loaded";
    } catch (CohereAsrError const& error) {
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::modelNotFound);
        EXPECT_STREQ(error.what(), "Model not found: Invalid vocab.json format");
    }
}

// Signs are accepted in keys, so "+3" becomes 3, while "x" and the empty key are skipped. A value
// that is not text rejects the whole document, even beside a good entry.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereVocabularyFile,
    testing::Values(
        VocabularyCase { "DecimalKeyKeptOtherSkipped", R"({"1": "a", "x": "b"})", CohereVocabulary { { 1, "a" } } },
        VocabularyCase {
            "SignedAndEmptyKeys", R"({"-2": "m", "+3": "p", "": "e"})", CohereVocabulary { { -2, "m" }, { 3, "p" } } },
        VocabularyCase { "NoNumericKeys", R"({"a": "b"})", CohereVocabulary {} },
        VocabularyCase { "List", R"(["a", "b"])", std::nullopt },
        VocabularyCase { "NumberValue", R"({"1": "a", "2": 5})", std::nullopt },
        VocabularyCase { "Text", R"("vocab")", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CohereVocabularyFile, TheReadersOwnErrorsPassUnchanged)
{
    lumora::test::TemporaryFolder folder("cohere-vocab");
    // The folder is still empty here, so the missing file is tested before the broken one is
    // written.
    EXPECT_THROW(loadCohereVocabulary(folder.path()), lumora::files::FileError);
    std::ofstream(folder.path() / "vocab.json") << "{not json";
    EXPECT_THROW(loadCohereVocabulary(folder.path()), lumora::json::JsonDecodeError);
}

} // namespace
} // namespace velquor::cohere_config_test
