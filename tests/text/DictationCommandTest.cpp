/*
 * Applies voice commands to text that is already dictated and checks what comes back: the new
 * text, a message, the text to go back to, whether return is pressed and any language change.
 * Commands come from the VoiceCommand factories, and apply then receives the text with a language
 * tag. Expected messages are read from the shared catalog instead of being spelled out, so
 * rewording one does not break these tests. Commands built on the text formatter are compared with
 * the formatter's own functions.
 */
#include "text/VoiceCommand.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryText.hpp"
#include "text/VoiceTextFormatter.hpp"

namespace lumora {
namespace {

using Kind = VoiceCommand::Kind;

// Looks the key up in the interface language, which is separate from the language tag given to
// apply; a French text can therefore still expect an English message.
std::string catalog(std::string_view key)
{
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// Holds the input and the two visible results of one command. The previous text and the return
// flag are not listed, because the loop derives them from these fields.
struct Case {
    char const* name;
    VoiceCommand command;
    std::string text;
    std::string expected;
    std::string messageKey; // empty: no message
};

TEST(DictationCommandApply, TextAndMessagePerCommand)
{
    // Writing skips words already there: the text ends with "faire les courses", so only " et le
    // ménage" is added. The overlap has to begin at a word start, hence "bonjours" plus "ours"
    // gives "bonjoursours". Plain writing adds no space ("Bonjourle monde"), whereas the case
    // commands add one unless the text is empty or already ends in a space. For bullets, "a\r\n
    // \rb" yields "a", a single space and "b": empty pieces are dropped, but a piece holding a
    // space keeps its bullet.
    std::vector<Case> const cases {
        { "replace whole words in any case", VoiceCommand::replace("chat", "chien"), "Le Chat et le chaton",
            "Le chien et le chaton", "command.result.replaceApplied" },
        { "replace every occurrence", VoiceCommand::replace("a", "b"), "a, A et a!", "b, b et b!",
            "command.result.replaceApplied" },
        { "replace source taken literally", VoiceCommand::replace("x++", "x#"), "i = x++ ;", "i = x# ;",
            "command.result.replaceApplied" },
        { "replacement taken literally", VoiceCommand::replace("prix", "$0 \\1"), "le prix", "le $0 \\1",
            "command.result.replaceApplied" },
        { "replace without replacement", VoiceCommand::replace("chat", ""), "chat", "chat",
            "command.result.replaceNeedsBoth" },
        { "write overlapping its start", VoiceCommand::withArgument(Kind::write, "faire les courses et le ménage"),
            "note: faire les courses", "note: faire les courses et le ménage", "command.result.textAdded" },
        { "write without overlap", VoiceCommand::withArgument(Kind::write, "le monde"), "Bonjour", "Bonjourle monde",
            "command.result.textAdded" },
        { "overlap must start a word", VoiceCommand::withArgument(Kind::write, "ours"), "bonjours", "bonjoursours",
            "command.result.textAdded" },
        { "write on empty text", VoiceCommand::withArgument(Kind::write, "salut"), "", "salut",
            "command.result.textAdded" },
        { "write nothing", VoiceCommand::withArgument(Kind::write, ""), "abc", "abc", "command.result.writeNeedsText" },
        { "camel case alone", VoiceCommand::withArgument(Kind::camelCase, "nombre total"), "", "nombreTotal",
            "command.result.camelCaseAdded" },
        { "camel case after a word", VoiceCommand::withArgument(Kind::camelCase, "nombre total"), "let",
            "let nombreTotal", "command.result.camelCaseAdded" },
        { "camel case after a space", VoiceCommand::withArgument(Kind::camelCase, "nombre total"), "let ",
            "let nombreTotal", "command.result.camelCaseAdded" },
        { "snake case", VoiceCommand::withArgument(Kind::snakeCase, "Nom Complet"), "x =", "x = nom_complet",
            "command.result.snakeCaseAdded" },
        { "kebab case of nothing", VoiceCommand::withArgument(Kind::kebabCase, "--"), "a", "a",
            "command.result.kebabCaseAdded" },
        { "literal code", VoiceCommand::withArgument(Kind::literalCode, "Foo Bar"), "code", "code Foo Bar",
            "command.result.literalCodeAdded" },
        { "new paragraph", VoiceCommand::plain(Kind::newParagraph), "Bonjour", "Bonjour\n\n",
            "command.result.paragraphInserted" },
        { "bullets skip empty lines", VoiceCommand::plain(Kind::bulletList), "pain\n\nlait", "• pain\n• lait",
            "command.result.bulletListCreated" },
        { "bullets keep blank lines and split CR", VoiceCommand::plain(Kind::bulletList), "a\r\n \rb", "• a\n•  \n• b",
            "command.result.bulletListCreated" },
        { "bullets of nothing", VoiceCommand::plain(Kind::bulletList), "", "", "command.result.bulletListCreated" },
        { "press return", VoiceCommand::plain(Kind::pressReturn), "Envoie le message appuie sur entrée",
            "Envoie le message", "command.result.returnPressed" },
        { "press return without phrase", VoiceCommand::plain(Kind::pressReturn), "Envoie le message",
            "Envoie le message", "" },
        { "stop", VoiceCommand::plain(Kind::stop), "texte", "texte", "" },
        { "undo", VoiceCommand::plain(Kind::undoLastCorrection), "texte", "texte", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = c.command.apply(c.text, "fr-FR");
        EXPECT_EQ(result.text, c.expected);
        // An empty key means that no message is expected, so it must not reach the catalog lookup.
        EXPECT_EQ(result.message, c.messageKey.empty() ? "" : catalog(c.messageKey));
        // A previous text is expected only when the command changed something. "kebab case of
        // nothing" still reports its message but leaves "a" as it was, so there is nothing to go
        // back to.
        EXPECT_EQ(result.previousText, c.expected == c.text ? std::nullopt : std::optional(c.text));
        // The flag depends on the closing phrase and not on the command alone: the same
        // pressReturn command without "appuie sur entrée" expects false.
        EXPECT_EQ(result.pressesReturn, c.messageKey == "command.result.returnPressed");
        EXPECT_EQ(result.languageChange, std::nullopt);
    }
}

TEST(DictationCommandApply, ReplaceWithoutMatchNamesTheSource)
{
    // "chats" contains "chat" but is a longer word, so the whole-word search finds nothing and the
    // text stays.
    auto const result = VoiceCommand::replace("chat", "chien").apply("chats", "fr-FR");
    EXPECT_EQ(result.text, "chats");
    EXPECT_EQ(result.previousText, std::nullopt);
    EXPECT_EQ(
        result.message, library::replacingPlaceholder(catalog("command.result.replaceNoMatch"), "source", "chat"));
    // The comparison above would also hold if the catalog text had no placeholder to fill; this
    // line makes sure the searched word really appears.
    EXPECT_NE(result.message.find("chat"), std::string::npos);
}

TEST(DictationCommandApply, LanguageChangeKeepsTheText)
{
    auto const result = VoiceCommand::changeLanguage(LanguageMode::english).apply("Bonjour", "fr-FR");
    // Comparing the whole result also proves that unchanged text carries no previous text and
    // presses no key.
    EXPECT_EQ(result,
        (DictationCommandResult {
            "Bonjour", LanguageMode::english, catalog("command.result.languageChanged"), std::nullopt, false }));
}

// Expected texts are computed with the formatter functions, so this fixes which steps a command
// runs and in which order, while the steps' own output is left to other tests.
TEST(DictationCommandApply, DerivedCommandsUseTheCleanUpSteps)
{
    using namespace VoiceTextFormatter;
    std::string const spoken = "euh euh bonjour bonjour ,  non pardon salut. Et voilà";
    auto const list = VoiceCommand::plain(Kind::numberedList).apply(spoken, "fr-FR");
    EXPECT_EQ(list.text, formatNumberedList(spoken));
    EXPECT_EQ(list.message, catalog("command.result.numberedListCreated"));
    auto const back = VoiceCommand::plain(Kind::backtrack).apply(spoken, "fr-FR");
    EXPECT_EQ(back.text, removeLastSentence(spoken));
    EXPECT_EQ(back.message, catalog("command.result.lastSentenceRemoved"));
    auto const clean = VoiceCommand::plain(Kind::removeFillers).apply(spoken, "en-US");
    // Read from the inside out: fillers go first, then repetitions, then spoken corrections, and
    // spacing comes last. Only the spacing step receives the language tag.
    EXPECT_EQ(clean.text, normalizeSpacing(applySpokenCorrections(collapseRepetitions(stripFillers(spoken))), "en-US"));
    // Without this, steps that all left the text alone would satisfy the comparison above.
    EXPECT_NE(clean.text, spoken);
    EXPECT_EQ(clean.message, catalog("command.result.fillersRemoved"));
}

TEST(DictationCommandCatalog, EveryResultKeyHasFrenchAndEnglish)
{
    auto const& entries = LocalizedCatalogStore::shared().catalog();
    for (auto const* key :
        { "languageChanged", "replaceNeedsBoth", "replaceInvalid", "replaceApplied", "replaceNoMatch", "writeNeedsText",
            "textAdded", "camelCaseAdded", "snakeCaseAdded", "kebabCaseAdded", "literalCodeAdded", "paragraphInserted",
            "numberedListCreated", "bulletListCreated", "lastSentenceRemoved", "fillersRemoved", "returnPressed" }) {
        SCOPED_TRACE(key);
        auto const entry = entries.find(std::string("command.result.") + key);
        // Must stop the test here, since the next lines dereference the iterator; the trace names
        // the key that was not found.
        ASSERT_NE(entry, entries.end());
        EXPECT_TRUE(entry->second.contains("fr"));
        EXPECT_TRUE(entry->second.contains("en"));
    }
}

} // namespace
} // namespace lumora
