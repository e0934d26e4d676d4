#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumora {

// Where a dictation's result goes when the user names a destination by voice.
enum class DictationDestination { slack, email, calendar };

inline constexpr std::array allDictationDestinations { DictationDestination::slack, DictationDestination::email,
    DictationDestination::calendar };

// "slack", "email", "calendar".
constexpr std::string_view rawValue(DictationDestination destination)
{
    switch (destination) {
    case DictationDestination::slack:
        return "slack";
    case DictationDestination::email:
        return "email";
    case DictationDestination::calendar:
        return "calendar";
    }
    return {};
}

// The destination of an exact raw value; nothing for any other text.
constexpr std::optional<DictationDestination> dictationDestinationFromRaw(std::string_view raw)
{
    for (auto const destination : allDictationDestinations) {
        if (rawValue(destination) == raw) {
            return destination;
        }
    }
    return std::nullopt;
}

} // namespace lumora
