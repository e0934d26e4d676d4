#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace lumora::bench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM", "RssAnon"...), or -1 when absent.
inline std::int64_t statusKilobytes(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Starts the resident set's high-water mark ("VmHWM") again from the current size.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace lumora::bench
