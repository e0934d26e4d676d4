#pragma once

// A spoken command inside a dictated utterance: a trigger word followed by an instruction, at the start of the
// utterance or after dictated text the instruction acts on. Pure; callable from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct SpokenCommandSplit {
    struct Parts {
        std::string content; // the dictated text before the trigger; empty at the start of the utterance
        std::string instruction;
        friend bool operator==(Parts const&, Parts const&) = default;
    };

    // Tried before the user's own trigger words, in this order.
    static constexpr std::array<std::string_view, 6> builtInTriggerWords { "commande", "command", "comando", "comanda",
        "befehl", "kommando" };

    // Longest instruction taken, in characters.
    static constexpr std::size_t instructionLimit = 2000;

    // The first trigger word (case ignored) that begins the utterance followed by ":" or a space; failing that,
    // the first that follows dictated text as a word of its own, followed by " :" or ":". Nothing when no trigger
    // leads to an instruction of 1 to 2000 characters.
    static std::optional<Parts> split(std::string_view text, std::vector<std::string> const& triggerWords);
};

} // namespace lumora
