/*
 * Maps each command to its external text and back by means of two parallel tables.
 */
#include "app/OrvalinCommand.hpp"

#include <array>

namespace lumora {
namespace {
constexpr std::array<OrvalinCommand, 3> orvalinCommandCases { OrvalinCommand::toggleDictation,
    OrvalinCommand::copyLastTranscript, OrvalinCommand::openScratchpad };
// Must keep the enumerators' order, because rawValue() uses the enumerator's number as the index:
// copyLastTranscript is 1 and gives "copy-last". A number beyond the table makes at() throw.
constexpr std::array<std::string_view, 3> orvalinCommandRaws { "dictate", "copy-last", "scratchpad" };
} // namespace

std::span<OrvalinCommand const> allOrvalinCommands() { return orvalinCommandCases; }
std::string_view rawValue(OrvalinCommand command) { return orvalinCommandRaws.at(static_cast<std::size_t>(command)); }

std::optional<OrvalinCommand> orvalinCommandFromRaw(std::string_view raw)
{
    for (auto command : orvalinCommandCases) {
        if (rawValue(command) == raw) {
            return command;
        }
    }
    return std::nullopt;
}

} // namespace lumora
