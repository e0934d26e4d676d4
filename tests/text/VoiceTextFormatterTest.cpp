/*
 * Checks the text clean-up applied to dictation: splitting into words, removing fillers and
 * stammers, carrying out spoken corrections, spacing and layout. Tokens and a trailing separator
 * together hold the complete text, which makes an exact rebuild possible. Each later operation is
 * tested on its own, from string to string, so some expected results keep untidy blanks that
 * spacing rules would remove. The tables give as much room to phrases that must survive as to
 * those that change.
 */
#include "text/VoiceTextFormatter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::VoiceTextFormatter {
namespace {

struct Case {
    char const* name;
    std::string input;
    std::string expected;
};

TEST(VoiceTextFormatter, TokenizeAndRebuildRoundTrip)
{
    // A token pairs a word with the separator before it. Both kinds of apostrophe stay inside a
    // word, while the decimal comma separates, so "3,5" becomes two tokens.
    auto const tokens = tokenize("« Bon, l'été—c’est 3,5 »");
    EXPECT_EQ(tokens,
        (std::vector<Token> { { "« ", "Bon" }, { ", ", "l'été" }, { "—", "c’est" }, { " ", "3" }, { ",", "5" } }));
    // Whatever follows the last word belongs to no token and has to be fetched separately, or
    // rebuilding would lose it. Text without any word is all trailing separator.
    EXPECT_EQ(trailingSeparator("« Bon, l'été—c’est 3,5 »"), " »");
    EXPECT_EQ(trailingSeparator("?!"), "?!");
    // The round trip must be exact even for empty text, blanks only, and an accent written as a
    // separate combining character, so no normalization may happen on the way.
    for (auto const* text : { "« Bon, l'été—c’est 3,5 »", "", "  ", "a", "e\u0301t\u00e9 !" }) {
        EXPECT_EQ(rebuild(tokenize(text), trailingSeparator(text)), text) << text;
    }
    // Two words with no separator between them would fuse, so a space is put in; the first token
    // gets none.
    EXPECT_EQ(rebuild({ { "", "a" }, { "", "b" } }, "."), "a b.");
}

TEST(VoiceTextFormatter, StripsFillers)
{
    struct FillerCase {
        char const* name;
        std::string input;
        std::string language;
        std::string expected;
    };
    // A filler takes its own comma along but leaves the blanks around it, hence the leading and
    // doubled spaces. Before a final full stop it takes the preceding comma instead: "C'est tout,
    // euh." gives "C'est tout.". When a capitalized filler opens the sentence, the next word
    // inherits the capital. Language matters, as "hum" is a filler in French but may be a verb in
    // English, where a comma must set it off.
    std::vector<FillerCase> const cases {
        { "filler with comma and inner filler", "euh, je pense que hum c'est bon", "fr-FR",
            " je pense que  c'est bon" },
        { "repeated letters, any case; the sentence keeps its capital", "Euhhh voilà", "fr-FR", " Voilà" },
        { "word boundary protects words", "heure humide", "fr-FR", "heure humide" },
        { "a filler that is the whole sentence takes its full stop", "um. uh yes", "en-US", "  yes" },
        { "a hyphen joins the filler to a word", "Uh-oh, trop tard. Um-hmm", "en-US", "Uh-oh, trop tard. Um-hmm" },
        { "English hum is a verb", "I hum a tune", "en-US", "I hum a tune" },
        { "English hum set off by a comma", "Hum, I think so", "en-US", " I think so" },
        { "an opening filler leaves a capital", "Euh, je pense que oui.", "fr-FR", " Je pense que oui." },
        { "hein asked on its own stays", "Hein ? Tu as dit quoi ?", "fr-FR", "Hein ? Tu as dit quoi ?" },
        { "hein at the end of a question goes", "C'est bon, hein ?", "fr-FR", "C'est bon ?" },
        { "uh oh is a word", "uh oh we are late", "en-US", "uh oh we are late" },
        { "a capital inside a sentence is a name", "I love Umm Kulthum's songs.", "en-US",
            "I love Umm Kulthum's songs." },
        { "a name that opens a sentence", "Umm Kulthum sang for hours.", "en-US", "Umm Kulthum sang for hours." },
        { "a filler before the final full stop takes the comma, not the full stop", "C'est tout, euh.", "fr-FR",
            "C'est tout." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripFillers(c.input, c.language), c.expected);
    }
    // Counts each occurrence, neighbours included, and follows the same language rule for "hum" as
    // the removal does.
    EXPECT_EQ(numberOfFillers("euh euh, hum", "fr-FR"), 3u);
    EXPECT_EQ(numberOfFillers("I hum a tune", "en-US"), 0u);
}

TEST(VoiceTextFormatter, CollapsesRepetitions)
{
    // The first copy survives with its case, and longer runs shrink to one: "le le le chat" gives
    // "le chat". A pair is collapsed only when it looks like a stammer, as in "je le je le dis";
    // "je veux je veux" stays because it contains a word of its own. Punctuation between copies, a
    // difference in accents, digits and a capital on the repeat alone all block it.
    std::vector<Case> const cases {
        { "single word", "je je pense", "je pense" },
        { "first copy keeps its case", "Je je pense.", "Je pense." },
        { "three copies", "le le le chat", "le chat" },
        { "two stammered words", "je le je le dis", "je le dis" },
        { "a phrase with a word of its own stays", "je veux je veux partir", "je veux je veux partir" },
        { "words that repeat in prose", "très très bien, non non, oui oui, nous nous voyons",
            "très très bien, non non, oui oui, nous nous voyons" },
        { "digits", "2 2", "2 2" },
        { "one-character word", "a a", "a" },
        { "I I think", "I I think", "I think" },
        { "place names", "Bora Bora, Walla Walla, Pago Pago", "Bora Bora, Walla Walla, Pago Pago" },
        { "doubled words of their own", "mahi mahi, so so, Toc toc", "mahi mahi, so so, Toc toc" },
        { "counted digits", "call me at five five five one two three four",
            "call me at five five five one two three four" },
        { "a word that ends one clause and opens the next", "if this concerns you you can buy fans",
            "if this concerns you you can buy fans" },
        { "a capital repeat is a name", "la La Land", "la La Land" },
        { "comma between copies", "je, je", "je, je" },
        { "accents count", "été ete", "été ete" },
        { "single word text", "bonjour", "bonjour" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collapseRepetitions(c.input), c.expected);
    }
}

TEST(VoiceTextFormatter, AppliesSpokenCorrections)
{
    // As many words as follow the marker are replaced before it: "dix heures non pardon onze
    // heures" swaps two for two. The change is refused when too few words precede, when the
    // replaced words would cross a comma, or when seven words follow, even with eight before.
    // Markers that are also everyday phrases need a sign of restatement, such as a time for a time
    // or a name for a name. Each sentence is handled separately.
    std::vector<Case> const cases {
        { "non plutôt", "On se voit mardi non plutôt mercredi.", "On se voit mercredi." },
        { "non pardon, two words", "rendez-vous à dix heures non pardon onze heures", "rendez-vous à onze heures" },
        { "refused next word", "Je veux dire que c'est faux", "Je veux dire que c'est faux" },
        { "I mean after a comma", "I'll come Monday, I mean Tuesday", "I'll come Tuesday" },
        { "I mean without comma", "I'll come Monday I mean Tuesday", "I'll come Tuesday" },
        { "no wait without commas", "see you monday no wait tuesday", "see you tuesday" },
        { "a time for a time", "The call is at 5 pm, I mean 6 pm.", "The call is at 6 pm." },
        { "une heure pour une heure", "Rendez-vous à 15 h, je veux dire 16 h.", "Rendez-vous à 16 h." },
        { "a count for a count", "We need ten chairs, no wait, twelve chairs.", "We need twelve chairs." },
        { "the same leading word", "I was at home, no wait, at work.", "I was at work." },
        { "a name for a name", "Invite Paul, I mean Peter.", "Invite Peter." },
        { "I mean restating nothing", "Honestly, I mean it.", "Honestly, I mean it." },
        { "je veux dire restating nothing", "Avant de commencer, je veux dire merci.",
            "Avant de commencer, je veux dire merci." },
        { "enfin non inside a sentence", "Il est enfin non coupable.", "Il est enfin non coupable." },
        { "non pardon before other words", "Prends le bus de 8 h 10, non pardon, celui de 8 h 20.",
            "Prends le bus de 8 h 10, non pardon, celui de 8 h 20." },
        { "marker at the end", "On se voit mardi non plutôt.", "On se voit mardi non plutôt." },
        { "seven words after", "a b c d e f g h non plutôt un deux trois quatre cinq six sept",
            "a b c d e f g h non plutôt un deux trois quatre cinq six sept" },
        { "more words after than before", "mardi non plutôt mercredi soir", "mardi non plutôt mercredi soir" },
        { "each sentence on its own", "Lundi non plutôt mardi. Puis jeudi, no wait, vendredi! Fin",
            "mardi. Puis vendredi! Fin" },
        { "marker opens the sentence", "Non plutôt demain", "Non plutôt demain" },
        // Markers that are also everyday phrases.
        { "je veux dire as a verb", "À toute l'équipe je veux dire merci.", "À toute l'équipe je veux dire merci." },
        { "je veux dire after a comma", "On part mardi, je veux dire mercredi.", "On part mercredi." },
        { "no wait as a noun", "There was no wait at all.", "There was no wait at all." },
        { "I mean restating the word before it", "It was good, I mean really good.",
            "It was good, I mean really good." },
        { "non plutôt que", "Je dirais non plutôt que oui", "Je dirais non plutôt que oui" },
        { "replaced words across a comma", "du pain, lait non plutôt beurre et œufs",
            "du pain, lait non plutôt beurre et œufs" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applySpokenCorrections(c.input), c.expected);
    }
}

TEST(VoiceTextFormatter, NormalizesSpacing)
{
    struct SpacingCase {
        char const* name;
        std::string input;
        std::string language;
        std::string expected;
    };
    // French puts a space before "!", "?", ":" and ";", but not between marks, as in "?!", nor
    // where no blank or end follows, as in "a:b". Blanks before a full stop go unless it starts a
    // word, so ".NET" keeps its space while the lone final stop closes up. An empty language gets
    // the general rules without the French ones.
    std::vector<SpacingCase> const cases {
        { "French high punctuation", "Bonjour  , monde!", "fr-FR", "Bonjour, monde !" },
        { "English", "Bonjour  , monde!", "en-US", "Bonjour, monde!" },
        { "no space after a mark, none between marks", "Quoi ?!", "fr-FR", "Quoi ?!" },
        { "colon before a space", "Note: voilà; fin", "fr_CA", "Note : voilà ; fin" },
        { "mark not followed by a space", "a:b", "fr", "a:b" },
        { "spaces before a line break and trimmed ends", "  un  \t \ndeux .  ", "", "un\ndeux." },
        { "guillemets untouched", "«oui»", "fr-FR", "«oui»" },
        { "a full stop that starts a word keeps its space", "en .NET et le fichier .env .", "fr-FR",
            "en .NET et le fichier .env." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeSpacing(c.input, c.language), c.expected);
    }
    // The language code matches whatever its case and with "_" or "-" before the region, but "fra"
    // must not pass on its first two letters.
    EXPECT_TRUE(isFrenchLanguage("FR_be"));
    EXPECT_FALSE(isFrenchLanguage("fra"));
    EXPECT_FALSE(isFrenchLanguage(""));
}

TEST(VoiceTextFormatter, LayoutOperations)
{
    // Commas and semicolons both separate items.
    EXPECT_EQ(formatNumberedList("pain, lait; œufs"), "1. pain\n2. lait\n3. œufs");
    EXPECT_EQ(formatNumberedList("pain"), "pain");
    // Fewer than two real items make no list, and the input then comes back as it was, blanks and
    // stray commas included.
    EXPECT_EQ(formatNumberedList(" pain ,, "), " pain ,, ");
    EXPECT_EQ(removeLastSentence("Un. Deux. Trois."), "Un. Deux.");
    // Removing the one sentence there is leaves an empty string.
    EXPECT_EQ(removeLastSentence("Un seul."), "");
    // Words after the last sentence mark count as a sentence of their own, even unfinished.
    EXPECT_EQ(removeLastSentence("Un ! Deux"), "Un !");
}

TEST(VoiceTextFormatter, InsertsParagraphBreaks)
{
    // In the abbreviation row the stops after "Dr", "M" and "etc" are skipped, so "Martin.",
    // "Dupont.", "puis." and "Un." make four and the break falls before "Deux.". A break replaces
    // the blank after the mark; an existing line break is not doubled, and "Un.Deux" does not
    // count as a sentence end.
    std::vector<Case> const cases {
        { "after every fourth sentence end, not at the end",
            "A un. B deux! C trois? D quatre. E cinq. F six. G sept. H huit.",
            "A un. B deux! C trois? D quatre.\n\nE cinq. F six. G sept. H huit." },
        { "abbreviations and initials", "Le Dr. Martin. M. Dupont. etc. puis. Un. Deux.",
            "Le Dr. Martin. M. Dupont. etc. puis. Un.\n\nDeux." },
        { "existing line break kept", "Un. Deux. Trois. Quatre.\nCinq.", "Un. Deux. Trois. Quatre.\nCinq." },
        { "mark without following space", "Un.Deux. Trois. Quatre. Cinq", "Un.Deux. Trois. Quatre. Cinq" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insertParagraphBreaks(c.input, 4), c.expected);
    }
    // A group size of zero switches the breaks off.
    EXPECT_EQ(insertParagraphBreaks("Un. Deux.", 0), "Un. Deux.");
    EXPECT_EQ(insertParagraphBreaks("Un. Deux. Trois", 1), "Un.\n\nDeux.\n\nTrois");
}

} // namespace
} // namespace lumora::VoiceTextFormatter
