#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora::appkit {

// A refused request to the application's window registry, with the window it named.
class AppKitError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        noSuchWindow, // the window number names no open window
    };

    AppKitError(Kind kind, std::string context)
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
        switch (kind) {
        case Kind::noSuchWindow:
            return "no such window: " + context;
        }
        return context;
    }
    Kind kind_;
    std::string context_;
};

} // namespace lumora::appkit
