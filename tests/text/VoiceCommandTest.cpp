/*
 * Checks how a finished transcript is read as a command instead of text to insert. One parser
 * takes the transcript, a language mode and three switches, and returns a command or no value. The
 * tests go from fixed phrases to commands with arguments, then identifier prefixes and finally the
 * phrase that presses Return. The switches open up the later groups, so several rows repeat a
 * phrase with its switch off to show that it then counts as dictation.
 */
#include "text/VoiceCommand.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Kind = VoiceCommand::Kind;

// One call to the parser with its outcome. Fields after expected have defaults, so a row names
// only the settings it departs from, but in declaration order: setting scope means writing out
// mode and developerMode as well.
struct ParseCase {
    char const* name;
    std::string transcript;
    // No value means the transcript is ordinary dictation.
    std::optional<VoiceCommand> expected;
    LanguageMode mode = LanguageMode::automatic;
    bool developerMode = false;
    bool scope = false;
    bool pressReturn = false;
};

// Shortens the tables for commands that carry neither an argument nor a replacement.
VoiceCommand plain(Kind kind) { return VoiceCommand::plain(kind); }

// Shows the kind as its number and sets both strings in guillemets, so that an empty or padded
// string remains visible.
void PrintTo(VoiceCommand const& command, std::ostream* out)
{
    *out << "kind " << static_cast<int>(command.kind) << " «" << command.argument << "» «" << command.replacement
         << "»";
}

TEST(VoiceCommandParse, Phrases)
{
    auto const english = VoiceCommand::changeLanguage(LanguageMode::english);
    // A fixed phrase must be the whole transcript. Case, outer blanks and outer punctuation are
    // ignored, but accents count, and in "nouveau paragraphe ." the blank before the full stop
    // spoils the match. Language phrases are stricter and refuse a final full stop. French mode
    // still accepts "speak english", though not "new paragraph"; English mode refuses "parle
    // anglais". The automatic, detect and German modes read both languages.
    std::vector<ParseCase> const cases {
        { "exact phrase with a final period", "Nouveau paragraphe.", plain(Kind::newParagraph) },
        { "exact phrase upper-cased and padded", "  NEW PARAGRAPH!  ", plain(Kind::newParagraph) },
        { "space before the period", "nouveau paragraphe .", std::nullopt },
        { "ellipsis trimmed at both ends", "…liste à puces…", plain(Kind::bulletList) },
        { "language phrase keeps no punctuation", "Parle anglais.", std::nullopt },
        { "language phrase", "parle anglais", english },
        { "english language phrase in french mode", "speak english", english, LanguageMode::french },
        { "english undo in french mode", "undo last correction", std::nullopt, LanguageMode::french },
        { "english exact phrase in french mode", "new paragraph", std::nullopt, LanguageMode::french },
        { "french phrase in english mode", "nouveau paragraphe", std::nullopt, LanguageMode::english },
        { "french language phrase in english mode", "parle anglais", std::nullopt, LanguageMode::english },
        { "english in automatic mode", "stop dictation", plain(Kind::stop) },
        { "detect mode reads both", "arrête la dictée", plain(Kind::stop), LanguageMode::detect },
        { "another language reads both", "go back", plain(Kind::backtrack), LanguageMode::german },
        { "accent is significant", "reviens en arriere", std::nullopt },
        { "undo phrase", "Annule la dernière correction", plain(Kind::undoLastCorrection) },
        { "phrase inside dictation", "je dis nouveau paragraphe", std::nullopt },
        { "empty", "", std::nullopt },
        { "whitespace only", " \n\t ", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCommand::parse(c.transcript, c.mode, c.developerMode, c.scope, c.pressReturn), c.expected);
    }
}

TEST(VoiceCommandParse, ArgumentsNeedTheCommandScope)
{
    // The separator word is matched greedily, so "remplace a par b par c" splits at the last "par"
    // into "a par b" and "c". Command words ignore case, but arguments keep theirs, and a final
    // full stop stays in the replacement because it may be meant. A line break inside the
    // transcript prevents the match.
    std::vector<ParseCase> const cases {
        { "replace in scope", "remplace chat par chien", VoiceCommand::replace("chat", "chien"),
            LanguageMode::automatic, false, true },
        { "replace out of scope", "remplace chat par chien", std::nullopt },
        { "period belongs to the replacement", "Remplace le Chat par le Chien.",
            VoiceCommand::replace("le Chat", "le Chien."), LanguageMode::automatic, false, true },
        { "greedy source", "remplace a par b par c", VoiceCommand::replace("a par b", "c"), LanguageMode::automatic,
            false, true },
        { "line break breaks the pattern", "remplace a\npar b", std::nullopt, LanguageMode::automatic, false, true },
        { "english replace", "Replace foo with bar", VoiceCommand::replace("foo", "bar"), LanguageMode::english, false,
            true },
        { "english replace not in french mode", "replace foo with bar", std::nullopt, LanguageMode::french, false,
            true },
        { "write", "écris Bonjour à tous", VoiceCommand::withArgument(Kind::write, "Bonjour à tous"),
            LanguageMode::automatic, false, true },
        { "english write", "WRITE hello", VoiceCommand::withArgument(Kind::write, "hello"), LanguageMode::automatic,
            false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCommand::parse(c.transcript, c.mode, c.developerMode, c.scope, c.pressReturn), c.expected);
    }
}

TEST(VoiceCommandParse, IdentifierPrefixesNeedDeveloperModeAndScope)
{
    auto const camel = VoiceCommand::withArgument(Kind::camelCase, "nombre total");
    // Builds a row with developer mode and scope both on, the pair these prefixes require. Rows
    // that switch one of them off are written out in full.
    auto const on = [](char const* name, std::string transcript, std::optional<VoiceCommand> expected) {
        return ParseCase { name, std::move(transcript), std::move(expected), LanguageMode::automatic, true, true };
    };
    // A blank or a colon must separate the prefix from a non-empty argument. Longer prefixes are
    // tried before shorter ones, otherwise "literal code foo" would yield the argument "code foo"
    // in place of "foo".
    std::vector<ParseCase> const cases {
        on("space after the phrase", "camel case nombre total", camel),
        on("colon after the phrase", "camel case: nombre total", camel),
        on("spaced colon", "Camel Case :  nombre total", camel),
        on("glued argument", "camel casenombre", std::nullopt),
        on("phrase alone", "camel case", std::nullopt),
        on("colon without argument", "camel case : ", std::nullopt),
        on("longer phrase first", "literal code foo", VoiceCommand::withArgument(Kind::literalCode, "foo")),
        on("french longer phrase", "en snake case nom complet",
            VoiceCommand::withArgument(Kind::snakeCase, "nom complet")),
        on("accent significant in prefix", "litteral foo", std::nullopt),
        on("case kept in the argument", "kebab case Mon Composant",
            VoiceCommand::withArgument(Kind::kebabCase, "Mon Composant")),
        { "developer mode off", "camel case nombre total", std::nullopt, LanguageMode::automatic, false, true },
        { "scope off", "camel case nombre total", std::nullopt, LanguageMode::automatic, true, false },
        { "english prefix in french mode", "in camel case foo", std::nullopt, LanguageMode::french, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCommand::parse(c.transcript, c.mode, c.developerMode, c.scope, c.pressReturn), c.expected);
    }
}

TEST(VoiceCommandParse, PressReturn)
{
    struct Case {
        char const* name;
        std::string text;
        // An empty string means the phrase was the entire text; no value means it was not found at
        // the end.
        std::optional<std::string> remainder;
    };
    // Unlike the fixed phrases above, this one ignores accents, so "entree" matches too. It must
    // end the text, apart from marks and blanks, and must not be glued to a preceding letter.
    // Punctuation before it stays with the remainder, as in "Merci,".
    std::vector<Case> const cases {
        { "phrase alone", "Hit enter", "" },
        { "after a word with a final mark", "bonjour press enter!", "bonjour" },
        { "accents and case ignored", "Merci, Appuie sur Entrée.", "Merci," },
        { "plain ascii", "appuie sur entree", "" },
        { "longest phrase", "ok appuyer sur entrée", "ok" },
        { "letter right before", "bonjourpress enter", std::nullopt },
        { "phrase not at the end", "bonjour, press enter, merci", std::nullopt },
        { "trailing marks and spaces", "Fini press enter ;:…  \n", "Fini" },
        { "no phrase", "bonjour", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCommand::removingPressReturnPhrase(c.text), c.remainder);
        // Tests whether a remainder is present, not whether it has text, so "Hit enter" with its
        // empty remainder still expects a command. The parsed command does not carry the
        // remainder; callers get that from the other function.
        auto const expected = c.remainder ? std::optional(plain(Kind::pressReturn)) : std::nullopt;
        EXPECT_EQ(VoiceCommand::parse(c.text, LanguageMode::automatic, false, false, true), expected);
    }
    // The same phrase with its switch off must stay dictation.
    EXPECT_EQ(VoiceCommand::parse("Hit enter", LanguageMode::automatic, false, false, false), std::nullopt);
}

} // namespace
} // namespace lumora
