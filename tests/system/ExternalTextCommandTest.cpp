#include "insertion/ExternalTextCommand.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Command = ExternalTextCommand;

struct ParseCase {
    char const* name;
    char const* spoken;
    std::optional<Command> expected;
};

CustomTransform transform(std::string name, std::string instruction)
{
    CustomTransform made;
    made.name = std::move(name);
    made.instruction = std::move(instruction);
    return made;
}

class ParseSelectionCommand : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseSelectionCommand, Answer)
{
    std::vector<CustomTransform> const transforms { transform("Ton Pro", "Rewrite formally"),
        transform("ton pro", "second of the same name"), transform("Résume ceci", "never reached") };
    EXPECT_EQ(Command::parse(GetParam().spoken, transforms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseSelectionCommand,
    ::testing::Values(ParseCase { "CapitalAndFullStop", "Résume ceci.", Command { Command::Summarize {} } },
        ParseCase { "FurtherWords", "résume ceci s'il te plaît", std::nullopt },
        ParseCase { "Exclamation", "Turn this into an email!", Command { Command::Email {} } },
        ParseCase { "SpacesAndEllipsis", "  make this concise…\n", Command { Command::Concise {} } },
        ParseCase { "FrenchConcise", "rends ce texte concis", Command { Command::Concise {} } },
        ParseCase { "CustomFrench", "Applique TON PRO.", Command { Command::Custom { "Rewrite formally" } } },
        ParseCase { "CustomEnglish", "apply ton pro", Command { Command::Custom { "Rewrite formally" } } },
        ParseCase { "TwoSpaces", "apply  ton pro", std::nullopt },
        ParseCase {
            "TransformNamedLikeAPhrase", "applique résume ceci", Command { Command::Custom { "never reached" } } },
        ParseCase { "Unknown", "bonjour", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
