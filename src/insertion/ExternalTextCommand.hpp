#pragma once

#include <string>
#include <variant>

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

    friend bool operator==(ExternalTextCommand const&, ExternalTextCommand const&) = default;
};

} // namespace lumora
