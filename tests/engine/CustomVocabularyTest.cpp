/*
 * Checks how a custom vocabulary is read from a JSON file or from a plain list of lines, and what
 * happens to its terms on the way. Tests write bytes to a temporary file, load them through
 * CustomVocabularyContext and compare the terms, the thresholds and the captured log. The JSON
 * reader logs warnings about a term and skips it if nothing is left after cleaning; the simple
 * reader cleans too but stays silent. The detecting loader picks one of the two from the start of
 * the content. Terms and configurations are also built directly, to check clamping and the encoded
 * JSON.
 */
#include "engine/HubFixture.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "platform/files/FileError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/text/TextError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Gives a test a folder for its vocabulary files and a log sink whose records it can read back.
class VocabularyFileTest : public testing::Test {
protected:
    // Returns the path to load. The default name ends in .txt whatever the bytes hold.
    fs::path write(std::string const& bytes, char const* name = "vocabulary.txt")
    {
        auto const file = folder.path() / name;
        test::writeFile(file, bytes);
        return file;
    }

    // The messages of the vocabulary's own category in the order logged, so records of other
    // categories can't disturb a comparison.
    Strings vocabularyLog() const
    {
        Strings lines;
        for (auto const& record : sink->records()) {
            if (record.category == "CustomVocabulary") {
                lines.push_back(record.message);
            }
        }
        return lines;
    }

    lumora::test::TemporaryFolder folder { "custom-vocabulary" };
    // Has to be declared before `logScope`, which is built from it and, as the later member, is
    // destroyed first.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

// A term, its text after cleaning and the warnings in the order they must come.
struct SanitizeCase {
    char const* name;
    char const* text;
    char const* cleaned;
    Strings warnings;
};

class TermSanitisation : public testing::TestWithParam<SanitizeCase> { };

TEST_P(TermSanitisation, OnlyControlCharactersChangeTheTextAndWarningsKeepTheirOrder)
{
    auto const result = CustomVocabularyContext::sanitizeTermText(GetParam().text);
    EXPECT_EQ(result.text, GetParam().cleaned);
    EXPECT_EQ(result.warnings, GetParam().warnings);
}

// Warning and cleaning are separate. A tab or line break is removed without leaving a space, but a
// zero-width space is reported as a control character and still kept. In the case with U+0001 that
// character sets off the cleaning and survives it, while the no-break space, untouched when alone,
// goes. A hyphen by itself isn't unusual, as "rock-star" shows; in "gpt-4o" the digit brings both
// warnings.
INSTANTIATE_TEST_SUITE_P(CustomVocabulary, TermSanitisation,
    testing::Values(SanitizeCase { "Plain", "Kubernetes", "Kubernetes", {} },
        SanitizeCase { "SpacesHyphenApostrophe", "O'Neil rock-star", "O'Neil rock-star", {} },
        SanitizeCase { "Accent", "Caf\u00E9", "Caf\u00E9", { "contains diacritics - consider adding ASCII alias" } },
        SanitizeCase { "DigitsAndHyphen", "gpt-4o", "gpt-4o", { "contains numbers", "contains unusual characters" } },
        SanitizeCase { "TabJoinsTheWords", "New\tYork", "NewYork", { "contains control characters" } },
        SanitizeCase { "OnlyATab", "\t", "", { "contains control characters" } },
        SanitizeCase { "ZeroWidthSpaceIsKept", "ab\u200Bc", "ab\u200Bc",
            { "contains control characters", "contains unusual characters" } },
        SanitizeCase { "LineBreakGoesSpaceStays", "a b\r\nc", "a bc", { "contains control characters" } },
        SanitizeCase { "NoBreakSpaceGoesOnlyWithAControl", "a\u00A0b\x01", "ab\x01",
            { "contains control characters", "contains unusual characters" } },
        SanitizeCase { "NoBreakSpaceAloneStays", "a\u00A0b", "a\u00A0b", {} },
        SanitizeCase { "Symbol", "C++", "C++", { "contains unusual characters" } }),
    [](auto const& info) { return std::string(info.param.name); });

// "terms" is the one key a document can't do without; these are the values used when the others
// are absent.
TEST_F(VocabularyFileTest, AnEmptyTermListTakesEveryDefault)
{
    auto const context = CustomVocabularyContext::load(write(R"({"terms": []})", "v.json"));
    EXPECT_TRUE(context.terms.empty());
    EXPECT_FLOAT_EQ(context.alpha, 0.5f);
    EXPECT_FLOAT_EQ(context.minCtcScore, -12.0f);
    EXPECT_FLOAT_EQ(context.minSimilarity, 0.52f);
    EXPECT_FLOAT_EQ(context.minCombinedConfidence, 0.54f);
    EXPECT_EQ(context.minTermLength, 3);
}

TEST_F(VocabularyFileTest, TheJsonFormKeepsItsValuesClampsSimilaritiesAndLogsWarningsPerTerm)
{
    auto const file = write(R"({"alpha": 0.7, "minTermLength": 2, "minSimilarity": 0.6, "future": true, "terms": [
        {"text": "Caf\u00e9", "weight": 25, "minSimilarity": 1.7, "tokenIds": [4, -1]},
        {"text": "gpt-4o", "minSimilarity": -0.2, "aliases": ["\t", "\n"]},
        {"text": "\t", "weight": 1},
        {"text": "Velquor", "aliases": ["vel quor", "\r\n"], "ctcTokenIds": [30], "minSimilarity": null}
    ]})",
        "v.json");
    auto const context = CustomVocabularyContext::load(file);
    EXPECT_FLOAT_EQ(context.alpha, 0.7f);
    EXPECT_EQ(context.minTermLength, 2);
    EXPECT_FLOAT_EQ(context.minSimilarity, 0.6f);
    // Four entries give three terms: the one that is only a tab is dropped, so "Velquor" moves up
    // to index 2.
    ASSERT_EQ(context.terms.size(), 3u);

    auto const& cafe = context.terms[0];
    EXPECT_EQ(cafe.text(), "Caf\u00E9");
    EXPECT_EQ(cafe.textLowercased(), "caf\u00E9");
    EXPECT_EQ(cafe.weight(), 25.0f);
    EXPECT_EQ(cafe.minSimilarity(), 1.0f);
    // Ids aren't checked for sign; -1 comes through as written.
    EXPECT_EQ(cafe.tokenIds(), (std::vector<std::int64_t> { 4, -1 }));
    EXPECT_EQ(context.terms[1].minSimilarity(), 0.0f);
    EXPECT_FALSE(context.terms[1].aliases()) << "aliases that clean to nothing are absent, not empty";
    // The "\r\n" alias cleans to nothing and is left out, while its neighbour stays.
    EXPECT_EQ(context.terms[2].aliases(), Strings { "vel quor" });
    EXPECT_FALSE(context.terms[2].minSimilarity());
    EXPECT_EQ(context.terms[2].ctcTokenIds(), (std::vector<std::int64_t> { 30 }));

    // A term's warnings share one line, joined by commas, and the skipped term gets a second line.
    // The aliases made of control characters add no line, so only the term's own text is reported.
    EXPECT_EQ(vocabularyLog(),
        (Strings { "Term 'Caf\u00E9': contains diacritics - consider adding ASCII alias",
            "Term 'gpt-4o': contains numbers, contains unusual characters", "Term '\t': contains control characters",
            "Term '\t' is empty after sanitization, skipping" }));
}

TEST(CustomVocabularyTerm, SimilarityIsClampedAndNotANumberBecomesZero)
{
    EXPECT_EQ(
        CustomVocabularyTerm("a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1.7f).minSimilarity(), 1.0f);
    // NaN compares false with both bounds, so an ordinary clamp could let it through; the result
    // has to be a definite 0.
    EXPECT_EQ(CustomVocabularyTerm(
                  "a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<float>::quiet_NaN())
                  .minSimilarity(),
        0.0f);
    // Lowercasing reaches beyond ASCII: "É" becomes "é".
    EXPECT_EQ(CustomVocabularyTerm("\u00C9COLE").textLowercased(), "\u00E9cole");
    EXPECT_EQ(CustomVocabularyTerm("a", -3.0f).weight(), -3.0f) << "the weight is never checked";
}

TEST(CustomVocabularyTerm, EncodingWritesThePresentValuesInFieldOrder)
{
    // ordered_json keeps the order in which keys are added, where plain nlohmann::json would sort
    // them and hide a wrong order. The absent token ids must leave no key, not a null. 2.0 and 0.5
    // are exact in binary, so widening from float adds no stray digits.
    nlohmann::ordered_json term = CustomVocabularyTerm(
        "Mirlo", 2.0f, Strings { "merlot" }, std::nullopt, std::vector<std::int64_t> { 37 }, 0.5f);
    EXPECT_EQ(
        term.dump(), R"({"text":"Mirlo","weight":2.0,"aliases":["merlot"],"ctcTokenIds":[37],"minSimilarity":0.5})");
    // The initializer starts with the terms, but the encoded text starts with "alpha".
    nlohmann::ordered_json config
        = CustomVocabularyConfig { { CustomVocabularyTerm("a") }, 0.5f, std::nullopt, std::nullopt, std::nullopt, 4 };
    EXPECT_EQ(config.dump(), R"({"alpha":0.5,"terms":[{"text":"a"}],"minTermLength":4})");
}

// A document that must be refused, with the kind of error and the path of the key at fault; an
// empty path means the root.
struct RefusedDocumentCase {
    char const* name;
    char const* document;
    lumora::json::JsonDecodeError::Kind kind;
    char const* path;
};

class RefusedDocuments : public VocabularyFileTest, public testing::WithParamInterface<RefusedDocumentCase> { };

// One bad entry fails the whole load. This differs from a term that is empty after cleaning, which
// is skipped while the rest load.
TEST_P(RefusedDocuments, TheWholeLoadFailsNamingTheKey)
{
    auto const file = write(GetParam().document, "v.json");
    try {
        CustomVocabularyContext::load(file);
        FAIL() << "loaded";
    } catch (lumora::json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(error.path(), GetParam().path);
    }
}

// Array positions are part of the path: the second term without a text gives "terms[1].text". An
// id too large for a signed 64-bit integer is corrupted data, while a string in place of a number
// is a type mismatch.
INSTANTIATE_TEST_SUITE_P(CustomVocabulary, RefusedDocuments,
    testing::Values(RefusedDocumentCase { "BareArray", R"([{"text": "a"}])",
                        lumora::json::JsonDecodeError::Kind::typeMismatch, "" },
        RefusedDocumentCase {
            "NoTerms", R"({"alpha": 0.5})", lumora::json::JsonDecodeError::Kind::keyNotFound, "terms" },
        RefusedDocumentCase { "TermWithoutText", R"({"terms": [{"text": "a"}, {"weight": 2}]})",
            lumora::json::JsonDecodeError::Kind::keyNotFound, "terms[1].text" },
        RefusedDocumentCase { "WrongType", R"({"terms": [], "minTermLength": "3"})",
            lumora::json::JsonDecodeError::Kind::typeMismatch, "minTermLength" },
        RefusedDocumentCase { "IdPastSixtyFourBits",
            R"({"terms": [{"text": "a", "tokenIds": [18446744073709551615]}]})",
            lumora::json::JsonDecodeError::Kind::dataCorrupted, "terms[0].tokenIds[0]" },
        RefusedDocumentCase { "NotJson", R"({"terms": [)", lumora::json::JsonDecodeError::Kind::dataCorrupted, "" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(VocabularyFileTest, TheSimpleFormReadsTermsAliasesAndComments)
{
    // The first colon ends the term, so the later one in the "url" line belongs to the alias.
    // Blank aliases are dropped, and a line without a term before its colon gives nothing. "#"
    // starts a comment only as the first non-blank character, so "C# lang" is a term. The vertical
    // tab and U+2028 end lines too. The literal is split after \x0b because the hex escape would
    // otherwise take in the "C" that follows.
    auto const file = write("# jargon of the team\n"
                            "hyperparameter: hyper parameter, hparam\n"
                            "eigenvector\n"
                            "   # indented comment\n"
                            "\n"
                            "Velquor: vel quor,  , vel-core\r\n"
                            ": orphan alias\n"
                            "Kotlin:\n"
                            "url: https://example.test, x\x0b"
                            "C# lang\u2028"
                            "New\tYork\n");
    auto const context = CustomVocabularyContext::loadFromSimpleFormat(file);
    struct Expected {
        std::string text;
        // Absent, not empty, when a line has no usable alias, as with "Kotlin:".
        std::optional<Strings> aliases;
    };
    std::vector<Expected> const expected { { "hyperparameter", Strings { "hyper parameter", "hparam" } },
        { "eigenvector", std::nullopt }, { "Velquor", Strings { "vel quor", "vel-core" } }, { "Kotlin", std::nullopt },
        { "url", Strings { "https://example.test", "x" } }, { "C# lang", std::nullopt }, { "NewYork", std::nullopt } };
    // Stops here on a different count, since the loop indexes both lists.
    ASSERT_EQ(context.terms.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(context.terms[i].text(), expected[i].text);
        EXPECT_EQ(context.terms[i].aliases(), expected[i].aliases);
        // The simple form has no syntax for weights; its terms all get 10.
        EXPECT_EQ(context.terms[i].weight(), 10.0f);
        EXPECT_FALSE(context.terms[i].tokenIds());
        EXPECT_FALSE(context.terms[i].minSimilarity());
    }
    EXPECT_FLOAT_EQ(context.minSimilarity, 0.52f);
    EXPECT_EQ(context.minTermLength, 3);
    // The tab in "New\tYork" would bring a warning in the JSON form.
    EXPECT_TRUE(vocabularyLog().empty()) << "the simple form logs nothing";
}

TEST_F(VocabularyFileTest, TheSimpleFormRefusesInvalidUtf8Whole)
{
    // 0xC3 opens a two-byte sequence, but "(" can't continue it. The valid first line isn't
    // returned either.
    auto const file = write("good\nba\xC3(d\n");
    try {
        CustomVocabularyContext::loadFromSimpleFormat(file);
        FAIL() << "loaded";
    } catch (lumora::text::TextError const& error) {
        EXPECT_EQ(error.kind(), lumora::text::TextError::Kind::invalidUtf8);
        EXPECT_EQ(error.value(), file.string());
        // The offset in bytes from the start of the file: "good" and its line break take 0 to 4,
        // "b" and "a" are 5 and 6, so the bad byte is 7.
        EXPECT_EQ(error.detail(), "7");
    }
}

TEST_F(VocabularyFileTest, AnUnreadableFileIsTheFilesError)
{
    auto const missing = folder.path() / "missing.txt";
    // The three loaders share one signature, which lets their addresses stand in one list. The
    // detecting one must also report the missing file instead of treating it as empty.
    for (auto const& load : { &CustomVocabularyContext::load, &CustomVocabularyContext::loadFromSimpleFormat,
             &CustomVocabularyContext::loadDetectingFormat }) {
        auto const error = test::thrownBy<lumora::files::FileError>([&] { load(missing); });
        EXPECT_EQ(error.kind(), lumora::files::FileError::Kind::notFound);
        EXPECT_EQ(error.path(), missing);
    }
}

// The file's bytes and the term texts expected from whichever reader is chosen.
struct DetectionCase {
    char const* name;
    std::string bytes;
    Strings terms;
};

class FormatDetection : public VocabularyFileTest, public testing::WithParamInterface<DetectionCase> { };

TEST_P(FormatDetection, TheFirstSignificantByteChoosesTheReader)
{
    // The file is always named vocabulary.txt, so the JSON cases prove that the content decides
    // and not the extension.
    auto const context = CustomVocabularyContext::loadDetectingFormat(write(GetParam().bytes));
    Strings texts;
    for (auto const& term : context.terms) {
        texts.push_back(term.text());
    }
    EXPECT_EQ(texts, GetParam().terms);
}

// Blanks and a byte order mark are passed over before the choice, and the mark must not end up in
// the first term. A brace on a later line doesn't count: "{not json}" is then a term like any
// other. With nothing but blanks the result is an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(CustomVocabulary, FormatDetection,
    testing::Values(DetectionCase { "Json", R"({"terms": [{"text": "Mirlo"}]})", { "Mirlo" } },
        DetectionCase { "BlanksBeforeJson", " \t\r\n {\"terms\": [{\"text\": \"Mirlo\"}]}", { "Mirlo" } },
        DetectionCase { "ByteOrderMarkBeforeJson", "\xEF\xBB\xBF{\"terms\": [{\"text\": \"Mirlo\"}]}", { "Mirlo" } },
        DetectionCase { "ByteOrderMarkBeforeSimple", "\xEF\xBB\xBFMirlo\nKotlin", { "Mirlo", "Kotlin" } },
        DetectionCase { "Simple", "Mirlo\n{not json}", { "Mirlo", "{not json}" } }, DetectionCase { "Empty", "", {} },
        DetectionCase { "AllBlank", " \n\t", {} }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
