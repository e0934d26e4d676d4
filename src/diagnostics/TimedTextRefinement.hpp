#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "runtime/MainExecutor.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// A backend rework of a finished text, raced against a time limit and judged against the text it started from.
class TimedTextRefinement {
public:
    struct Refined {
        std::string text; // trimmed of white space and line breaks at both ends
        friend bool operator==(Refined const&, Refined const&) = default;
    };
    struct NoResult {
        friend bool operator==(NoResult const&, NoResult const&) = default;
    };
    struct Failed {
        friend bool operator==(Failed const&, Failed const&) = default;
    };
    struct Empty {
        friend bool operator==(Empty const&, Empty const&) = default;
    };
    struct Unchanged {
        friend bool operator==(Unchanged const&, Unchanged const&) = default;
    };
    using Outcome = std::variant<Refined, NoResult, Failed, Empty, Unchanged>;
    using Operation = std::function<Task<std::optional<std::string>>()>;

    // Throws only CancelledError, when the caller is cancelled (the operation is cancelled with it). A limit not
    // above zero gives NoResult without starting the operation; when the limit passes first the operation is
    // cancelled, and the call returns once it has stopped (an operation that ignores cancellation holds it until it
    // ends; its answer is dropped). Main actor: the limit runs on `main`'s timers.
    static Task<Outcome> run(MainExecutor& main, std::string input, double limitSeconds, Operation operation);
};

} // namespace lumora
