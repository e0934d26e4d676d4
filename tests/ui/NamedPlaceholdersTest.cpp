/*
 * Checks that {name} placeholders are replaced from a map in a single pass, and that whatever is
 * not a known, closed name stays as written.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/pages/NamedPlaceholders.hpp"

namespace lumora {
namespace {

TEST(NamedPlaceholders, FillKnownNamesAndLeaveTheRestAsWritten)
{
    struct Row {
        char const* name;
        char const* text;
        char const* filled;
    };
    // The value of "n" is itself a placeholder: "{n}" must give "{pane}" and not "Micro", so
    // inserted text is not expanded again.
    std::map<std::string, std::string, std::less<>> const values { { "pane", "Micro" }, { "n", "{pane}" } };
    for (auto const& row : { Row { "each occurrence", "{pane} puis {pane}.", "Micro puis Micro." },
             Row { "unknown name", "{inconnu} {pane}", "{inconnu} Micro" },
             Row { "value never searched again", "{n}", "{pane}" }, Row { "unclosed", "dans {pane", "dans {pane" },
             Row { "empty name", "{}", "{}" }, Row { "doubled brace", "{{pane}}", "{Micro}" },
             Row { "no placeholder", "texte", "texte" }, Row { "empty", "", "" } }) {
        EXPECT_EQ(fillingNamedPlaceholders(row.text, values), row.filled) << row.name;
    }
}

} // namespace
} // namespace lumora
