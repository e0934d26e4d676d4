#pragma once

#include "library/LibraryPayload.hpp"

namespace lumora {

class LumoraModel;

// Every field of a library document into the model, in the loading order; does not save.
void applyLibraryPayload(LumoraModel& model, LibraryPayload const& payload);

} // namespace lumora
