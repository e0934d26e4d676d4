/*
 * Checks how dictated text is divided into content and a spoken instruction at a trigger word. A
 * trigger that opens the text gives empty content; one found further in keeps what precedes it as
 * content and must be followed by a colon. Each row supplies its own extra trigger words, which
 * the test body joins to the built-in ones before splitting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/SpokenCommandSplit.hpp"

namespace lumora {
namespace {

using Parts = SpokenCommandSplit::Parts;

// Built-in words come first and the row's words follow, so a row can add triggers but never take
// one away.
std::vector<std::string> builtInAnd(std::vector<std::string> extra)
{
    std::vector<std::string> words(
        SpokenCommandSplit::builtInTriggerWords.begin(), SpokenCommandSplit::builtInTriggerWords.end());
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
}

struct SplitCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores; GoogleTest rejects spaces here.
    char const* name;
    std::string text;
    std::vector<std::string> userWords;
    // No value means the text is not a command at all, which differs from a command with empty
    // content.
    std::optional<Parts> expected;
};

class SpokenCommandSplits : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SpokenCommandSplits, SplitsContentAndInstruction)
{
    auto const& row = GetParam();
    EXPECT_EQ(SpokenCommandSplit::split(row.text, builtInAnd(row.userWords)), row.expected);
}

// Exactly at the accepted length: the row that puts one more "a" in front reaches 2001 and is
// refused rather than shortened.
std::string const longInstruction(2000, 'a');

// The rows pin both forms. "commande " at the start works without a colon, whereas "merci commande
// résume" gives nothing. A trigger must stand as its own word, and an instruction left empty after
// trimming cancels the split.
INSTANTIATE_TEST_SUITE_P(Text, SpokenCommandSplits,
    ::testing::Values(SplitCase { "PrefixKeepsTheSpokenCase", "  Commande : Traduis en Anglais\n", {},
                          Parts { "", "Traduis en Anglais" } },
        SplitCase { "PrefixWithColon", "command:summarize this", {}, Parts { "", "summarize this" } },
        SplitCase { "InnerAfterASentence", "Le rendez-vous est à midi. commande : résume", {},
            Parts { "Le rendez-vous est à midi.", "résume" } },
        SplitCase {
            "InnerWithoutSpaceBeforeColon", "Hallo Welt, Befehl: kürzer", {}, Parts { "Hallo Welt,", "kürzer" } },
        SplitCase { "InsideALongerWordIsNoTrigger", "La recommande : envoie-la", {}, std::nullopt },
        SplitCase { "InnerNeedsAColon", "merci commande résume", {}, std::nullopt },
        SplitCase { "TriggerWithNothingAfter", "commande :  ", {}, std::nullopt },
        SplitCase { "InnerWithNothingAfter", "Bonjour commande :", {}, std::nullopt },
        SplitCase { "InstructionOf2000Characters", "commande " + longInstruction, {}, Parts { "", longInstruction } },
        SplitCase { "InstructionOf2001Characters", "commande a" + longInstruction, {}, std::nullopt },
        SplitCase { "UserWordIsTrimmedAndLowerCased", "Action : souligne", { "  Action " }, Parts { "", "souligne" } },
        SplitCase { "BlankUserWordIsIgnored", "   : souligne", { "   " }, std::nullopt },
        SplitCase { "BlankText", " \n\t", {}, std::nullopt },
        // The prefix form of any word wins over the inner form of an earlier one.
        SplitCase { "PrefixBeforeInner", "kommando : a commande : b", {}, Parts { "", "a commande : b" } },
        // Only the first occurrence of a candidate is looked at: this one starts inside a word.
        SplitCase { "OnlyTheFirstOccurrence", "xcommande : a, commande : b", {}, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
