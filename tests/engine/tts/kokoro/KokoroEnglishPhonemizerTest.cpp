/*
 * Checks how English text is split into words and marks and turned into one phoneme string. A word
 * can get its phonemes from custom entries, a case-sensitive map, a lower-case map, spelling by
 * letter names or a model, and the tests pin down which source wins. A scripted model stands at
 * the end of that chain and records the words it is asked, so a test can also tell when it was not
 * needed. Log capture covers the warnings, and the last tests cover failures and long input.
 */
#include "engine/tts/kokoro/VovoziVerEnglishPhonemizer.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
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

using Phonemizer = VovoziVerEnglishPhonemizer;

// Keys are in lookup form: lower case, apostrophes kept. The entry for us exists to compete with
// the letter-by-letter reading of US.
Phonemizer::WordMap const lowerCase {
    { "hello", { "h", "ə", "l", "ˈoʊ" } },
    { "world", { "w", "ˈɜɹ", "l", "d" } },
    { "us", { "ˈʌ", "s" } },
    { "don't", { "d", "ˈoʊ", "n", "t" } },
    { "'twas", { "t", "w", "ə", "z" } },
    { "dogs", { "d", "ˈɔ", "ɡ", "z" } },
};

// Single-letter entries are what acronyms are spelled with. Q is left out on purpose, so that a
// word containing it cannot be spelled. Extra entries are applied last and replace a default with
// the same key.
Phonemizer::WordMap caseSensitive(Phonemizer::WordMap extra = {})
{
    Phonemizer::WordMap map { { "U", { "j", "ˈu" } }, { "S", { "ˈɛ", "s" } }, { "N", { "ˈɛ", "n" } },
        { "A", { "ˈeɪ" } }, { "I", { "ˈaɪ" } } };
    for (auto& [word, tokens] : extra)
        map.insert_or_assign(word, tokens);
    return map;
}

// Answers from a table; "boom" fails; every word asked is recorded.
struct ScriptedModel {
    std::vector<std::string> asked;
    // The returned closure keeps a pointer to this object, so the object must stay in place and
    // outlive each phonemizer built with it.
    Phonemizer::WordModel model()
    {
        return [this](std::string const& word) -> std::optional<std::vector<std::string>> {
            asked.push_back(word);
            if (word == "boom")
                throw std::runtime_error("decoder prediction failed");
            // An empty list and no answer are different replies; both lead to the word being
            // dropped.
            if (word == "empty")
                return std::vector<std::string> {};
            if (word == "zzz")
                return std::nullopt;
            // The brackets show the exact form the model was given: well-known comes back as
            // <wellknown>.
            return std::vector<std::string> { "<" + word + ">" };
        };
    }
};

// The warning lines written while it lives.
struct CapturedWarnings {
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    // Members are built in order and destroyed in reverse, so the sink exists before the scope
    // installs it and the scope ends before this reference to the sink goes.
    lumora::ScopedLogSink scope { sink };
    bool contains(std::string const& text) const
    {
        auto const lines = sink->messages();
        return std::ranges::any_of(lines, [&](auto const& line) { return line.find(text) != std::string::npos; });
    }
};

// Tokenizing needs no phonemizer and thus no lexicon: whether a leading apostrophe stays with its
// word does not depend on the maps above. It stays in 'twas and 'Tis but is split off as a quote
// in 'hello.
TEST(KokoroEnglishPhonemizer, SplitsWordsKeepingInnerAndLeadingApostrophes)
{
    struct Row {
        char const* name;
        char const* text;
        std::vector<std::string> tokens;
    };
    for (auto const& row : {
             Row { "leading word", "'twas so", { "'twas", "so" } },
             Row { "leading word in capitals", "'Tis", { "'Tis" } },
             Row { "quote before a word", "'hello", { "'", "hello" } },
             Row { "closing apostrophe", "dogs' bone", { "dogs", "'", "bone" } },
             Row { "contraction", "don't", { "don't" } },
             Row { "two inner apostrophes", "rock'n'roll", { "rock'n'roll" } },
             Row { "hyphenated", "well-known", { "well-known" } },
             Row { "marks apart", "Hello, world.", { "Hello", ",", "world", "." } },
             Row { "lone apostrophe", "' '", { "'", "'" } },
             Row { "emoji", "hi😀there", { "hi", "😀", "there" } },
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Phonemizer::tokenize(row.text), row.tokens);
    }
}

TEST(KokoroEnglishPhonemizer, LookupFormKeepsLettersDigitsAndApostrophes)
{
    struct Row {
        char const* word;
        char const* form;
    };
    // Case is folded and hyphens vanish without splitting the word. The accented letter survives,
    // so letters are not limited to ASCII. A word of hyphens alone gives an empty form.
    for (auto const& row : { Row { "Well-Known", "wellknown" }, Row { "Rock'n'Roll", "rock'n'roll" },
             Row { "R2-D2", "r2d2" }, Row { "Café", "café" }, Row { "--", "" } }) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(Phonemizer::lookupForm(row.word), row.form);
    }
}

TEST(KokoroEnglishPhonemizer, JoinsWordsAndAllowedPunctuation)
{
    struct Row {
        char const* name;
        char const* text;
        Phonemizer::PunctuationSet allowed;
        char const* phonemes;
        std::vector<std::string> asked;
    };
    // A space goes before a word but not before a mark, so a leading mark reads "! həlˈoʊ" and a
    // closing one joins its word. A mark outside the allowed set disappears, yet the words around
    // it stay separated.
    for (auto const& row : {
             Row { "marks allowed", "Hello, world.", { ",", "." }, "həlˈoʊ, wˈɜɹld.", {} },
             Row { "marks not allowed", "Hello, world.", {}, "həlˈoʊ wˈɜɹld", {} },
             Row { "leading mark", "!Hello", { "!" }, "! həlˈoʊ", {} },
             Row { "edges trimmed", " \n hello \t", {}, "həlˈoʊ", {} },
             Row { "leading-apostrophe word", "'twas", {}, "twəz", {} },
             Row { "quoted word", "'hello", { "'" }, "' həlˈoʊ", {} },
             Row { "closing apostrophe", "dogs'", { "'" }, "dˈɔɡz'", {} },
             Row { "contraction", "Don't", {}, "dˈoʊnt", {} },
             Row { "hyphenated to the model", "well-known", {}, "<wellknown>", { "wellknown" } },
             Row { "US by its letters", "US", {}, "jˈu ˈɛs", {} },
             Row { "us from the lexicon", "us", {}, "ˈʌs", {} },
             Row { "Us from the lexicon", "Us", {}, "ˈʌs", {} },
             Row { "acronym without entry", "NASA", {}, "ˈɛn ˈeɪ ˈɛs ˈeɪ", {} },
             Row { "six capitals", "NASAAA", {}, "<nasaaa>", { "nasaaa" } },
             Row { "one capital without entry", "Q", {}, "<q>", { "q" } },
             Row { "acronym with an unspellable letter", "NAQ", {}, "<naq>", { "naq" } },
             Row { "nil answer dropped", "hello zzz world", {}, "həlˈoʊ wˈɜɹld", { "zzz" } },
             Row { "empty answer dropped", "empty hello", {}, "həlˈoʊ", { "empty" } },
             Row { "number past 64 bits", "123456789012345678901234567890", {}, "<123456789012345678901234567890>",
                 { "123456789012345678901234567890" } },
         }) {
        SCOPED_TRACE(row.name);
        ScriptedModel model;
        Phonemizer const phonemizer(lowerCase, caseSensitive(), {}, row.allowed, model.model());
        EXPECT_EQ(phonemizer.phonemize(row.text), row.phonemes);
        // An empty list proves that the lexicon or spelling answered without the model. US is
        // spelled although us has an entry, while Us uses that entry. NASA is spelled, but NASAAA
        // is not. NAQ goes to the model whole, because one letter without an entry rules out
        // spelling.
        EXPECT_EQ(model.asked, row.asked);
    }
}

TEST(KokoroEnglishPhonemizer, AnAcronymIsLookedUpBeforeItIsSpelled)
{
    struct Row {
        char const* name;
        Phonemizer::WordMap caseSensitiveExtra;
        Phonemizer::WordMap lowerExtra;
        char const* phonemes;
    };
    // The case-sensitive map is consulted first, then the lower-case one, then spelling. In the
    // third row the empty case-sensitive entry ends the lookup: the lower-case x is not used and
    // the word is spelled.
    for (auto const& row : {
             Row { "case-sensitive entry", { { "NASA", { "n", "ˈæ", "s", "ə" } } }, {}, "nˈæsə" },
             Row { "lower-case entry", {}, { { "nasa", { "n", "ˈɑ", "s", "ə" } } }, "nˈɑsə" },
             Row { "empty entry", { { "NASA", {} } }, { { "nasa", { "x" } } }, "ˈɛn ˈeɪ ˈɛs ˈeɪ" },
             Row { "absent", {}, {}, "ˈɛn ˈeɪ ˈɛs ˈeɪ" },
         }) {
        SCOPED_TRACE(row.name);
        auto lower = lowerCase;
        // The shared map is copied first, so an added entry does not leak into later rows or
        // tests.
        for (auto const& [word, tokens] : row.lowerExtra)
            lower.insert_or_assign(word, tokens);
        ScriptedModel model;
        Phonemizer const phonemizer(lower, caseSensitive(row.caseSensitiveExtra), {}, {}, model.model());
        EXPECT_EQ(phonemizer.phonemize("NASA"), row.phonemes);
        EXPECT_TRUE(model.asked.empty());
    }
}

TEST(KokoroEnglishPhonemizer, ACustomEntryWinsOverEverySource)
{
    ScriptedModel model;
    // Custom values are finished phoneme strings, unlike the token lists in the two maps.
    Phonemizer const phonemizer(
        lowerCase, caseSensitive(), { { "US", "ʌs" }, { "hello", "hɛˈloʊ" }, { "Zed", "zɛd" } }, {}, model.model());
    // Hello finds the custom entry for hello, so a lower-case key serves other spellings too. The
    // reverse does not hold: zed misses the key Zed and goes to the model.
    EXPECT_EQ(phonemizer.phonemize("US Hello hello Zed zed"), "ʌs hɛˈloʊ hɛˈloʊ zɛd <zed>");
    EXPECT_EQ(model.asked, std::vector<std::string> { "zed" });
}

// With no case-sensitive map there are no letter names for U and S. The call then succeeds with
// the ordinary word us and leaves a warning, since the two readings mean different things.
TEST(KokoroEnglishPhonemizer, AnOverrideWithoutLetterEntriesFallsBackToTheLexicon)
{
    ScriptedModel model;
    Phonemizer const phonemizer(lowerCase, {}, {}, {}, model.model());
    CapturedWarnings warnings;
    EXPECT_EQ(phonemizer.phonemize("US"), "ˈʌs");
    EXPECT_TRUE(warnings.contains("Letter-name override 'US' unspellable (missing per-letter lexicon entries); "
                                  "falling back to the bundled pronunciation"));
}

TEST(KokoroEnglishPhonemizer, InputWithoutPhonemesFailsNamingIt)
{
    struct Row {
        char const* name;
        std::string text;
        char const* message;
    };
    // The message quotes the input with its outer blanks removed but otherwise unchanged, even
    // when the bytes are not valid UTF-8. In the last row the model has no answer for zzz, and the
    // hyphens must not reach it, as it would answer them with bracketed text.
    for (auto const& row : {
             Row { "blanks", " \t\n ", "(empty input)" },
             Row { "empty", "", "(empty input)" },
             Row { "punctuation only", " ?!, ", "produced no phonemes for input '?!,'" },
             Row { "emoji only", "😀 🎉", "produced no phonemes for input '😀 🎉'" },
             Row { "invalid UTF-8", "\xff\xfe", "produced no phonemes for input '\xff\xfe'" },
             Row { "only words the model cannot say", "zzz --", "produced no phonemes for input 'zzz --'" },
         }) {
        SCOPED_TRACE(row.name);
        ScriptedModel model;
        Phonemizer const phonemizer(lowerCase, caseSensitive(), {}, {}, model.model());
        try {
            phonemizer.phonemize(row.text);
            // Reached only when no exception came; without it a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "phonemized";
        } catch (VovoziVerError const& error) {
            EXPECT_EQ(error.kind(), VovoziVerError::Kind::inputProcessingFailed);
            EXPECT_EQ(error.text(), row.message);
        }
    }
}

TEST(KokoroEnglishPhonemizer, AFailingModelEndsTheCallAndIsLogged)
{
    ScriptedModel model;
    Phonemizer const phonemizer(lowerCase, caseSensitive(), {}, {}, model.model());
    CapturedWarnings warnings;
    EXPECT_THROW(phonemizer.phonemize("hello boom world zzz"), std::runtime_error);
    // Words are handled in order and the exception stops the loop: hello came from the lexicon,
    // and zzz, which would have gone to the model, is not asked.
    EXPECT_EQ(model.asked, std::vector<std::string> { "boom" });
    EXPECT_TRUE(warnings.contains("G2P failed on word 'boom': decoder prediction failed"));
}

// No answer costs only that one word, in contrast to an exception, which ends the whole call. The
// dropped word leaves no stray space in front of hello.
TEST(KokoroEnglishPhonemizer, ANilAnswerIsLoggedAndTheWordDropped)
{
    ScriptedModel model;
    Phonemizer const phonemizer(lowerCase, caseSensitive(), {}, {}, model.model());
    CapturedWarnings warnings;
    EXPECT_EQ(phonemizer.phonemize("zzz hello"), "həlˈoʊ");
    EXPECT_TRUE(warnings.contains("G2P returned nil for word 'zzz' — skipping"));
}

// Alternating two words makes a swap or loss anywhere in the long input change the result.
TEST(KokoroEnglishPhonemizer, TenThousandWordsKeepTheirOrder)
{
    std::string text;
    std::string expected;
    for (int index = 0; index < 10'000; ++index) {
        text += index % 2 == 0 ? "hello " : "world ";
        expected += index % 2 == 0 ? "həlˈoʊ " : "wˈɜɹld ";
    }
    // The loop adds a space after each word, but the phonemizer puts none after the last.
    expected.pop_back();
    ScriptedModel model;
    Phonemizer const phonemizer(lowerCase, caseSensitive(), {}, {}, model.model());
    EXPECT_EQ(phonemizer.phonemize(text), expected);
}

} // namespace
} // namespace velquor
