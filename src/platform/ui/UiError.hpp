#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora::ui {

// Errors of the view layer, its inspector and its page server.
class UiError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        missingEnvironmentObject, // a view asked for a model nobody placed in the environment
        nodeNotFound, // an inspector query matched nothing
        ambiguousQuery, // an inspector query matched several nodes where one was expected
        notInteractive, // the action does not apply to that kind of node
        disabled, // the node refuses interaction while disabled
        renderLoop, // renders kept invalidating themselves
        serverStart, // the page server could not bind its loopback port
        unknownScene, // no window group or panel has that identifier
        invalidScene, // a scene whose identifier is empty, repeated or not a plain name
    };

    UiError(Kind kind, std::string context)
        : std::runtime_error(describe(kind, context))
        , kind_(kind)
        , context_(std::move(context))
    {
    }
    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }

private:
    static std::string describe(Kind kind, std::string const& context)
    {
        static char const* const names[]
            = { "missing environment object", "node not found", "ambiguous query", "node is not interactive",
                  "node is disabled", "render loop", "page server could not start", "unknown scene", "invalid scene" };
        return std::string(names[static_cast<int>(kind)]) + ": " + context;
    }
    Kind kind_;
    std::string context_;
};

} // namespace lumora::ui
