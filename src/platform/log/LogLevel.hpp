#pragma once

#include <cstdint>
#include <string_view>

namespace lumora {

// Increasing gravity; `notice` is the level of a plain log call.
enum class LogLevel : std::uint8_t {
    debug,
    info,
    notice,
    error,
    fault,
};

// "DEBUG", "INFO", "NOTICE", "ERROR", "FAULT".
std::string_view logLevelName(LogLevel level);

} // namespace lumora
