#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/VoiceTextFormatter.hpp"

namespace lumora::VoiceTextFormatter {
namespace {

TEST(SpokenAddresses, AssemblesOnlyValidAddresses)
{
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
        { "www", "www exemple point com", "www.exemple.com" },
        { "spoken www", "double v double v double v exemple point com", "www.exemple.com" },
        { "triple double v", "triple double v exemple point com", "www.exemple.com" },
        { "doubled dot refused", "www point exemple point com", "www point exemple.com" },
        { "chez moi", "je suis chez moi", "je suis chez moi" },
        { "at noon", "meet at noon", "meet at noon" },
        { "point followed by no domain", "un point important", "un point important" },
        { "domain after any word", "on va sur exemple point com", "on va sur exemple.com" },
        { "le point com", "le point com", "le.com" },
        { "two at signs refuse the run, a later run may pass", "a arobase b arobase c point com", "a arobase b@c.com" },
        { "at sign at the start", "arobase exemple point com", "arobase exemple.com" },
        { "at sign at the end", "jean arobase", "jean arobase" },
        { "no dotted domain after the at sign", "jean arobase exemple", "jean arobase exemple" },
        { "brackets", "(jean arobase exemple point com)", "jean@exemple.com)" },
        { "symbols only keep their spacing", "«  »  !", "«  »  !" },
        { "other lines rejoined with single spaces", "un  \tdeux", "un deux" },
        { "lines and empty lines kept", "a point com\n\nb  point fr\n", "a.com\n\nb.fr\n" },
        // Everyday French that a listed domain would otherwise turn into an address.
        { "le point de vue", "le point de vue", "le point de vue" },
        { "sur le point de partir", "sur le point de partir", "sur le point de partir" },
        { "un point ça", "c'est un point ça", "c'est un point ça" },
        { "word-like domain after www", "www exemple point de", "www.exemple.de" },
        { "word-like domain in an e-mail", "hans arobase exemple point de", "hans@exemple.de" },
        // A word with closing punctuation ends the address run.
        { "sentence end inside a run", "un bon point. Ça va", "un bon point. Ça va" },
        { "comma ends the run", "exemple, point com", "exemple, point com" },
        { "address before a sentence end", "voir exemple point com. Merci", "voir exemple.com. Merci" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assembleSpokenAddresses(c.input), c.expected);
    }
}

} // namespace
} // namespace lumora::VoiceTextFormatter
