/*
 * Fits a dictated text to the place where it is inserted. firstLetter lowers or raises the first
 * letter according to what stands before the caret, and finalPeriod drops the closing full stop
 * where a short or casual text does without it. Both take the preceding text as an argument and
 * return the adjusted text, so they can be tested without a real field.
 */
#include "text/InsertionTailRules.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::InsertionTailRules {
namespace {

TEST(InsertionTailRules, FirstLetter)
{
    struct Case {
        char const* name;
        std::string preceding;
        std::string text;
        std::string expected;
    };
    // In mid-sentence a capital is lowered, unless it starts an acronym or an initial: "NASA" has
    // another capital next, "M." a full stop. After a sentence end or a line break a lower-case
    // letter is raised, even behind a leading space. An empty field changes nothing, so "demain"
    // stays as it is.
    std::vector<Case> const cases {
        { "continues a sentence", "Je pense que ", "Demain nous partons.", "demain nous partons." },
        { "after a full stop", "Bonjour. ", "Demain nous partons.", "Demain nous partons." },
        { "after an exclamation", "Bonjour ! ", "Demain nous partons.", "Demain nous partons." },
        { "after an ellipsis", "Bon… ", "Demain", "Demain" },
        { "text starts with a space", "Je pense que ", " Demain nous partons.", " Demain nous partons." },
        { "line break before the caret", "Liste de courses :\n", "Demain", "Demain" },
        { "empty field", "", "Demain", "Demain" },
        { "whitespace only before", "  ", "Demain", "Demain" },
        { "acronym", "je vois ", "NASA a confirmé", "NASA a confirmé" },
        { "initial followed by a full stop", "je vois ", "M. Dupont", "M. Dupont" },
        { "letter after digits", "on a ", "3D imprimé", "3d imprimé" },
        { "accented capital", "puis ", "Écoute", "écoute" },
        { "single capital letter", "puis ", "A", "a" },
        { "quotation mark first", "il dit ", "«Oui»", "«Oui»" },
        { "lower case after a full stop at the caret", "Bonjour le monde.", " had he gone", " Had he gone" },
        { "lower case after a question and a space", "Tu viens ? ", "écoute", "Écoute" },
        { "lower case on a new line", "Liste :\n", "pain", "Pain" },
        { "lower case in an empty field", "", "demain", "demain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstLetter(c.text, c.preceding, {}), c.expected);
    }
    // The third argument lists known terms, matched without regard to case or accents: "elodie"
    // protects "Élodie".
    EXPECT_EQ(firstLetter("Paris est loin", "je vois ", { "paris" }), "Paris est loin");
    EXPECT_EQ(firstLetter("Élodie vient", "je vois ", { "elodie" }), "Élodie vient");
    // After a full stop the "i" would otherwise be raised.
    EXPECT_EQ(firstLetter("iPhone neuf", "Bonjour. ", { "iPhone" }), "iPhone neuf") << "a known term keeps its case";
}

TEST(InsertionTailRules, FinalPeriod)
{
    struct Case {
        char const* name;
        std::string text;
        std::string preceding;
        WritingStyle style;
        std::optional<ApplicationCategory> category;
        std::string expected;
    };
    auto const messaging = ApplicationCategory::messaging;
    auto const document = ApplicationCategory::document;
    // The number of sentences decides: messaging drops the full stop up to two, casual up to ten,
    // and very casual still does at twelve, even in a document. "Quoi ?! Oui." counts as two,
    // since "?!" is one end, so its full stop goes. A sentence end earlier on the caret's line
    // keeps the full stop; one before a line break has no say. An ellipsis is left whole.
    std::vector<Case> const cases {
        { "messaging, one sentence", "D'accord.", "", WritingStyle::formal, messaging, "D'accord" },
        { "messaging, two sentences", "Oui. Je viens.", "", WritingStyle::formal, messaging, "Oui. Je viens" },
        { "messaging, three sentences", "Oui. Je viens. Tu restes.", "", WritingStyle::formal, messaging,
            "Oui. Je viens. Tu restes." },
        { "document, formal", "D'accord.", "", WritingStyle::formal, document, "D'accord." },
        { "document, very casual, many sentences", "A. B. C. D. E. F. G. H. I. J. K. L.", "", WritingStyle::veryCasual,
            document, "A. B. C. D. E. F. G. H. I. J. K. L" },
        { "casual, ten sentences", "A. B. C. D. E. F. G. H. I. J.", "", WritingStyle::casual, std::nullopt,
            "A. B. C. D. E. F. G. H. I. J" },
        { "casual, eleven sentences", "A. B. C. D. E. F. G. H. I. J. K.", "", WritingStyle::casual, std::nullopt,
            "A. B. C. D. E. F. G. H. I. J. K." },
        { "sentence end on the current line", "D'accord.", "Salut. ", WritingStyle::formal, messaging, "D'accord." },
        { "sentence end on an earlier line", "D'accord.", "Salut.\nbon ", WritingStyle::formal, messaging, "D'accord" },
        { "ellipsis", "Attends...", "", WritingStyle::veryCasual, messaging, "Attends..." },
        { "question", "Vraiment ?", "", WritingStyle::veryCasual, messaging, "Vraiment ?" },
        { "runs of marks count once", "Quoi ?! Oui.", "", WritingStyle::formal, messaging, "Quoi ?! Oui" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(finalPeriod(c.text, c.preceding, c.style, c.category), c.expected);
    }
}

} // namespace
} // namespace lumora::InsertionTailRules
