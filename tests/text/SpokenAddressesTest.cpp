/*
 * Checks the step that turns a dictated address, such as "jean arobase exemple point com", into
 * its written form while leaving ordinary prose alone. Each row passes one text through a single
 * function and compares the full result, so untouched words and spacing are checked along with the
 * address. Many rows expect their input back unchanged; they guard against treating everyday uses
 * of "at", "point" or "www" as parts of an address.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/VoiceTextFormatter.hpp"

namespace lumora::VoiceTextFormatter {
namespace {

TEST(SpokenAddresses, AssemblesOnlyValidAddresses)
{
    // For text that holds no address, expected repeats the input exactly.
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "e-mail with final full stop", "Écrivez à jean point dupont arobase exemple point com.",
            "Écrivez à jean.dupont@exemple.com." },
        { "underscore phrase, folded and lower-cased", "Contactez Jean tiret bas Dupont arobase exemple point fr",
            "Contactez jean_dupont@exemple.fr" },
        { "English at sign", "Write to john at example dot com", "Write to john@example.com" },
        { "www", "www exemple point com", "www.exemple.com" },
        { "spoken www", "double v double v double v exemple point com", "www.exemple.com" },
        { "triple double v", "triple double v exemple point com", "www.exemple.com" },
        { "spoken scheme", "https exemple point fr", "https://exemple.fr" },
        { "written scheme", "voir https://exemple point fr", "voir https://exemple.fr" },
        { "a dot said after www", "Go to www dot example dot com", "Go to www.example.com" },
        { "un point dit après www", "Va sur www point lemonde point fr", "Va sur www.lemonde.fr" },
        { "a name spelt with a dot before at", "Email me at john dot smith at gmail dot com",
            "Email me at john.smith@gmail.com" },
        { "two at signs: the name starts after the first", "email me at john at gmail dot com",
            "email me at john@gmail.com" },
        { "at sign at the start", "arobase exemple point com", "arobase exemple point com" },
        { "at sign at the end", "jean arobase", "jean arobase" },
        { "no dotted domain after the at sign", "jean arobase exemple", "jean arobase exemple" },
        { "brackets stay around the address", "(jean arobase exemple point com)", "(jean@exemple.com)" },
        { "the rest of the line keeps its spacing", "écrire  à\tjean arobase exemple point fr  merci",
            "écrire  à\tjean@exemple.fr  merci" },
        { "lines and empty lines kept", "www a point com\n\nb  arobase c point fr\n", "www.a.com\n\nb@c.fr\n" },
        { "word-like domain after www", "www exemple point de", "www.exemple.de" },
        { "word-like domain in an e-mail", "hans arobase exemple point de", "hans@exemple.de" },
        { "address before a sentence end", "voir www exemple point com. Merci", "voir www.exemple.com. Merci" },
        // Ordinary sentences: only a spoken at-sign between names, or www or a scheme, makes an address.
        { "chez is no at sign", "Je reste chez moi point final.", "Je reste chez moi point final." },
        { "at after an everyday word", "I work at Google dot com.", "I work at Google dot com." },
        // The English "at" is a preposition unless mail is spoken of or the name is spelt.
        { "the news at a site", "I saw the news at CNN dot com.", "I saw the news at CNN dot com." },
        { "a team at a site", "The team at Google dot com is large.", "The team at Google dot com is large." },
        { "www as a word", "The www was invented at CERN.", "The www was invented at CERN." },
        { "le www comme mot", "Le www des années quatre-vingt-dix était lent.",
            "Le www des années quatre-vingt-dix était lent." },
        { "www and a word without its dot", "le site www exemple fr est en panne",
            "le site www exemple fr est en panne" },
        { "a domain name alone", "on va sur exemple point com", "on va sur exemple point com" },
        { "point net", "C'est un point net et précis.", "C'est un point net et précis." },
        { "point be", "Let the point be clear.", "Let the point be clear." },
        { "at noon", "meet at noon", "meet at noon" },
        { "symbols only", "«  »  !", "«  »  !" },
        { "sentence end inside a run", "un bon point. Ça va", "un bon point. Ça va" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole string also catches lost tabs, doubled spaces, brackets and final
        // line breaks, which must come through around a rewritten address.
        EXPECT_EQ(assembleSpokenAddresses(c.input), c.expected);
    }
}

} // namespace
} // namespace lumora::VoiceTextFormatter
