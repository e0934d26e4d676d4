#pragma once

#include <optional>
#include <string>

#include "platform/text/UUID.hpp"

namespace lumora {

// A shared vocabulary term of the workspace. Its wire form comes with the team client.
struct TeamDictionaryEntry {
    UUID id;
    std::string term;
    std::optional<std::string> pronunciation;
    std::string language;

    friend bool operator==(TeamDictionaryEntry const&, TeamDictionaryEntry const&) = default;
};

} // namespace lumora
