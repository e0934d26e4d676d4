#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>

namespace lumora {

// A meeting that cannot be written as JSON (a number of seconds that is not finite): the write does not happen.
class MeetingEncodingError : public std::runtime_error, public ComponentError {
public:
    MeetingEncodingError()
        : std::runtime_error("Une durée de la réunion n'est pas un nombre fini : les réunions n'ont pas été écrites.")
    {
    }
};

} // namespace lumora
