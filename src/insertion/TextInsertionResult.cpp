/*
 * Maps insertion outcomes to their case names and back by scanning one shared table, so a name
 * written through it reads back as the same outcome.
 */
#include "insertion/TextInsertionResult.hpp"

#include <array>
#include <utility>

namespace lumora {
namespace {

constexpr std::array<std::pair<TextInsertionResult, std::string_view>, 5> insertionResultNames { {
    { TextInsertionResult::insertedViaAccessibility, "insertedViaAccessibility" },
    { TextInsertionResult::pasted, "pasted" },
    { TextInsertionResult::copiedNeedsAccessibility, "copiedNeedsAccessibility" },
    { TextInsertionResult::copiedStaleTarget, "copiedStaleTarget" },
    { TextInsertionResult::failed, "failed" },
} };

} // namespace

std::string_view rawValue(TextInsertionResult result)
{
    for (auto const& [value, name] : insertionResultNames) {
        if (value == result) {
            return name;
        }
    }
    return {};
}

// A missing name and an unknown one both give no result. The match is exact and case-sensitive:
// "Pasted" is not recognised.
std::optional<TextInsertionResult> textInsertionResultFromCaseName(std::optional<std::string_view> caseName)
{
    if (!caseName) {
        return std::nullopt;
    }
    for (auto const& [value, name] : insertionResultNames) {
        if (name == *caseName) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace lumora
