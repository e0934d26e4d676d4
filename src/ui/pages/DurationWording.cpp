#include "ui/pages/DurationWording.hpp"

namespace lumora {

std::string durationWording(std::int64_t seconds)
{
    if (seconds < 120) {
        return std::to_string(seconds) + " secondes";
    }
    return std::to_string(seconds / 60) + " minutes";
}

} // namespace lumora
