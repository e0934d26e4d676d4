/*
 * Gives the precision's name; anything but int8 reads "fp16".
 */
#include "engine/foundation/PocketTtsPrecision.hpp"

namespace velquor {

std::string_view caseName(PocketTtsPrecision precision)
{
    return precision == PocketTtsPrecision::int8 ? "int8" : "fp16";
}

} // namespace velquor
