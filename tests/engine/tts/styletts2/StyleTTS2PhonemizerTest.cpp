/*
 * Checks how text becomes phoneme strings and ids, using small hand-written lexicons and a
 * scripted fallback model in place of the real assets. A word is looked up in the lexicons or
 * spelled by letter names, then offered to the model, and if that yields nothing its own letters
 * pass through. The tables compare the phonemes, the words that reached the model and the log
 * lines. Fixtures are declared before the phonemizer that uses them, so they outlive it.
 */
#include "engine/tts/styletts2/StyleTTS2Phonemizer.hpp"

#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

// O, I, Y and W are one-letter diphthongs that the phonemizer writes out as oʊ, aɪ, ɔɪ and aʊ. The
// "empty" entry exists but has no phonemes, which must count as a miss.
StyleTTS2Phonemizer::WordMap const lexiconWords {
    { "hello", { "h", "ə", "l", "O" } },
    { "us", { "ʌ", "s" } },
    { "time", { "t", "I", "m" } },
    { "three", { "θ", "ɹ", "i" } },
    { "boy", { "b", "Y" } },
    { "now", { "n", "W" } },
    { "empty", {} },
};

// Holds just the letters the tests spell. X, Y and Z are left out so that "XYZ" cannot be spelled.
StyleTTS2Phonemizer::WordMap letters()
{
    return { { "U", { "j", "u" } }, { "S", { "ɛ", "s" } }, { "N", { "ɛ", "n" } }, { "A", { "A" } }, { "I", { "I" } },
        { "B", { "b", "i" } }, { "C", { "s", "i" } }, { "D", { "d", "i" } } };
}

// Answers from a table; "boom" throws, "zzz" has no answer; every word asked is recorded.
struct ScriptedModel {
    // The function returned by model() captures this object by pointer, so the object must stay in
    // place while a phonemizer holds that function.
    std::vector<std::string> asked;
    StyleTTS2Phonemizer::WordModel model()
    {
        return [this](std::string const& word) -> std::optional<std::vector<std::string>> {
            asked.push_back(word);
            if (word == "boom") {
                throw std::runtime_error("decoder prediction failed");
            }
            if (word == "zzz") {
                return std::nullopt;
            }
            if (word == "blank") {
                // An answer without phonemes differs from no answer, yet both must end with the
                // word's letters passing through.
                return std::vector<std::string> {};
            }
            // Lower-cased, so only the closing diphthong is expanded.
            std::string lower = word;
            std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
            // "O>" holds the diphthong inside a longer symbol, which shows that expansion works by
            // character. "B2B" becomes "<", "b2b", "O>" and comes out as "<b2boʊ>".
            return std::vector<std::string> { "<", lower, "O>" };
        };
    }
};

// With this model a word missing from the lexicons is resolved nowhere.
StyleTTS2Phonemizer::WordModel silentModel()
{
    return [](std::string const&) -> std::optional<std::vector<std::string>> { return std::nullopt; };
}

struct CapturedLog {
    // Must stay ahead of scope: members are initialised in declaration order, and scope takes this
    // sink.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope { sink };
    bool contains(std::string const& text) const
    {
        // Matches part of a line, so expected texts need not cover the whole message.
        auto const lines = sink->messages();
        return std::ranges::any_of(lines, [&](auto const& line) { return line.find(text) != std::string::npos; });
    }
};

// "US" is spelled as letters although "us" is in the lexicon, while "Us" and "us" use the entry.
// "ABCD" is spelled, but the six letters of "ABCDAB" go to the model as one word even though each
// has a name. Letter names are separated by spaces like words, hence "ju ɛs".
TEST(StyleTTS2Phonemizer, WordsResolveByLexiconLetterNamesOrModel)
{
    struct Row {
        char const* name;
        char const* text;
        char const* phonemes;
        std::vector<std::string> asked; // the words that reached the model
    };
    for (auto const& row : {
             Row { "lexicon, diphthong expanded", "Hello", "həloʊ", {} },
             Row { "all five diphthongs", "time boy now hello", "taɪm bɔɪ naʊ həloʊ", {} },
             Row { "the override word by its letters", "US", "ju ɛs", {} },
             Row { "the lower-case word looked up", "us", "ʌs", {} },
             Row { "capitalised word by its key", "Us", "ʌs", {} },
             Row { "short capitals spelled", "ABCD", "eɪ bi si di", {} },
             Row { "the other override word", "AI", "eɪ aɪ", {} },
             Row { "six capitals to the model", "ABCDAB", "<abcdaboʊ>", { "ABCDAB" } },
             Row { "capitals with a digit to the model", "B2B", "<b2boʊ>", { "B2B" } },
             Row { "unspellable capitals to the model", "XYZ", "<xyzoʊ>", { "XYZ" } },
             Row { "an empty entry is a miss", "empty", "<emptyoʊ>", { "empty" } },
             Row { "numbers as words", "3 time", "θɹi taɪm", {} },
             Row { "punctuation of its own", "Hello, us?!", "həloʊ , ʌs ? !", {} },
             Row { "inner apostrophe and hyphen stay", "don't well-known", "<don'toʊ> <well-knownoʊ>",
                 { "don't", "well-known" } },
             Row { "no answer passes the letters", "hello zzz", "həloʊ zzz", { "zzz" } },
             Row { "an empty answer passes the letters", "hello blank", "həloʊ blank", { "blank" } },
             Row { "a failing model passes the letters", "hello boom", "həloʊ boom", { "boom" } },
         }) {
        // A new model for each row, so asked starts empty.
        ScriptedModel model;
        StyleTTS2Phonemizer const phonemizer(lexiconWords, letters(), model.model());
        EXPECT_EQ(phonemizer.phonemize(row.text), row.phonemes) << row.name;
        // Shows that words found or spelled never reach the model, and that the others arrive in
        // their original case, "ABCDAB" and not "abcdab".
        EXPECT_EQ(model.asked, row.asked) << row.name;
    }
}

// Unresolved words alone are an error, but one punctuation mark is enough to avoid it: "cat dog"
// throws, while "cat dog." returns the letters and the stop. Blank text gives an empty string, not
// an error.
TEST(StyleTTS2Phonemizer, BlankPunctuationAndUnresolvedTexts)
{
    struct Row {
        char const* name;
        char const* text;
        char const* phonemes; // nullptr: phonemizationFailed
    };
    for (auto const& row : {
             Row { "empty", "", "" },
             Row { "blanks and newlines", " \t\n  \r\n", "" },
             Row { "marks only", "?!", "? !" },
             Row { "words alone", "cat dog", nullptr },
             Row { "words and a full stop", "cat dog.", "cat dog ." },
             Row { "invalid UTF-8", "\xff\xfe", nullptr },
             Row { "a quotation of its own", "\u201Ccat\u201D", "\u201C cat \u201D" },
         }) {
        // Empty lexicons and a silent model leave no way to resolve a word, so the outcome depends
        // on the text alone.
        StyleTTS2Phonemizer const phonemizer({}, {}, silentModel());
        if (row.phonemes) {
            EXPECT_EQ(phonemizer.phonemize(row.text), row.phonemes) << row.name;
            continue;
        }
        try {
            phonemizer.phonemize(row.text);
            // Records the failure without leaving the function, so the remaining rows still run.
            ADD_FAILURE() << row.name << ": no error";
        } catch (StyleTTS2Error const& error) {
            EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::phonemizationFailed) << row.name;
        }
    }
}

// The limit counts characters, not bytes: two blanks, "été" and a blank make 6, three groups of
// ten with their blanks bring it to 39, and the final "a" is the 40th. Each é takes two bytes, so
// a byte limit would cut earlier.
TEST(StyleTTS2Phonemizer, TheFailureQuotesFortyCharactersOfTheUntrimmedInput)
{
    StyleTTS2Phonemizer const phonemizer({}, {}, silentModel());
    std::string const text = "  \u00e9t\u00e9 abcdefghij abcdefghij abcdefghij abcdefghij";
    try {
        phonemizer.phonemize(text);
        FAIL() << "no error";
    } catch (StyleTTS2Error const& error) {
        EXPECT_EQ(std::string(error.what()),
            "StyleTTS2 phonemization failed: no words resolved by lexicon or G2P (input='  \u00e9t\u00e9 abcdefghij "
            "abcdefghij abcdefghij a')");
    }
}

// The token count includes punctuation: "Hello, US zzz" has 4, of which "Hello" and "US" are the 2
// hits. "zzz" got no answer, so it does not count as a G2P fallback, whereas "rumble" does. With
// the letter names missing, "US" falls back to the "us" entry and is still a hit.
TEST(StyleTTS2Phonemizer, LogLinesTellWhatHappenedToEachWord)
{
    struct Row {
        char const* name;
        bool lowerLexicon;
        bool letterNames;
        char const* text;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    for (auto const& row : {
             Row { "summary with a lower-case lexicon", true, true, "Hello, US zzz",
                 { "Phonemized 4 tokens \u2014 lexicon hits: 2, G2P fallback: 0",
                     "G2P returned nil for 'zzz'; passing graphemes" },
                 {} },
             Row { "no summary without one", false, true, "US boom.",
                 { "G2P failed for 'boom': decoder prediction failed; passing graphemes" }, { "Phonemized" } },
             Row { "override unspellable", true, false, "US",
                 { "Letter-name override 'US' unspellable (missing per-letter lexicon entries); falling back to the "
                   "bundled pronunciation",
                     "Phonemized 1 tokens \u2014 lexicon hits: 1, G2P fallback: 0" },
                 {} },
             Row { "model fallbacks counted", true, true, "hello rumble",
                 { "Phonemized 2 tokens \u2014 lexicon hits: 1, G2P fallback: 1" }, {} },
         }) {
        // In place before the phonemizer is built, and new for each row, so lines from an earlier
        // row cannot satisfy a later one.
        CapturedLog log;
        ScriptedModel model;
        StyleTTS2Phonemizer const phonemizer(row.lowerLexicon ? lexiconWords : StyleTTS2Phonemizer::WordMap {},
            row.letterNames ? letters() : StyleTTS2Phonemizer::WordMap {}, model.model());
        phonemizer.phonemize(row.text);
        for (auto const& line : row.lines) {
            EXPECT_TRUE(log.contains(line)) << row.name << ": " << line;
        }
        for (auto const& line : row.absent) {
            EXPECT_FALSE(log.contains(line)) << row.name << ": " << line;
        }
    }
}

// "US?" becomes "ju ɛs ?". Each symbol gives one id, the separating spaces have ids of their own,
// and a 0 comes first.
TEST(StyleTTS2Phonemizer, EncodingPutsThePadFirstAndSpacesBetweenGroups)
{
    StyleTTS2Phonemizer const phonemizer(lexiconWords, letters(), silentModel());
    auto const ids = phonemizer.encode("US?");
    auto const& table = StyleTTS2TextCleaner::dictionary();
    std::vector<std::int32_t> const expected { 0, table.at("j"), table.at("u"), table.at(" "), table.at("ɛ"),
        table.at("s"), table.at(" "), table.at("?") };
    EXPECT_EQ(ids, expected);
    // Blank text still yields the leading pad, so the result is not empty.
    EXPECT_EQ(phonemizer.encode(" "), std::vector<std::int32_t> { 0 });
}

// A long input checks that no word is lost or moved. Even positions add a plain word and odd ones
// a word with a full stop, which becomes a group of its own: "us. " gives "ʌs . ".
TEST(StyleTTS2Phonemizer, TenThousandWordsKeepTheirOrder)
{
    StyleTTS2Phonemizer const phonemizer(lexiconWords, letters(), silentModel());
    std::string text;
    std::string expected;
    for (int index = 0; index < 10000; ++index) {
        text += index % 2 == 0 ? "hello " : "us. ";
        expected += index % 2 == 0 ? "həloʊ " : "ʌs . ";
    }
    // Spaces stand between groups only, so the one after the last group is removed.
    expected.pop_back();
    EXPECT_EQ(phonemizer.phonemize(text), expected);
}

} // namespace
} // namespace velquor
