#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/Task.hpp"

namespace lumora {

class Logger;
class MainExecutor;

namespace cloud::detail {

// The close code of a connection replaced by another (a reconnection, a rollover).
inline constexpr std::uint16_t goingAwayCloseCode = 1001;

// The recogniser's own log, category "CloudSpeech". Any thread.
Logger const& cloudSpeechLogger();

// A pause on the executor's clock; a cancelled pause ends early without an error, and the caller tests its token.
Task<void> pauseOn(MainExecutor& executor, std::chrono::nanoseconds duration);

// `prefix` and a new random UUID in lower-case canonical text.
std::string correlatedEventID(std::string_view prefix);

} // namespace cloud::detail
} // namespace lumora
