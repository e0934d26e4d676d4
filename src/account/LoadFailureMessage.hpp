#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumora {

// The message shown, in the interface language, when a load from the backend fails; `subject` names what was being
// loaded, article included ("les membres de l’espace"), and is inserted unchanged. A reply that cannot be decoded asks
// the user to report it; an error of our own components shows its own description (a transfer reads as its kind);
// anything else gets a short generic message. Never fails.
std::string loadFailureMessage(std::string_view subject, std::exception_ptr const& error);

} // namespace lumora
