#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/CustomTransform.hpp"

namespace lumora {

// A text command waiting to run: a custom instruction, or one of the built-in ones.
struct ExternalTextCommand {
    struct Custom {
        std::string instruction;
        friend bool operator==(Custom const&, Custom const&) = default;
    };
    struct Concise {
        friend bool operator==(Concise const&, Concise const&) = default;
    };
    struct Summarize {
        friend bool operator==(Summarize const&, Summarize const&) = default;
    };
    struct Email {
        friend bool operator==(Email const&, Email const&) = default;
    };

    std::variant<Custom, Concise, Summarize, Email> kind;

    // The command a short phrase spoken over a selection asks for: a fixed phrase, exactly, after lower-casing and
    // trimming spaces and final punctuation; then "applique <name>" or "apply <name>" of a transform, first match.
    static std::optional<ExternalTextCommand> parse(
        std::string_view spoken, std::vector<CustomTransform> const& transforms);

    friend bool operator==(ExternalTextCommand const&, ExternalTextCommand const&) = default;
};

} // namespace lumora
