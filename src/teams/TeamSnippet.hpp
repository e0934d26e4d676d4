#pragma once

#include <string>

#include "platform/text/UUID.hpp"

namespace lumora {

// A shared snippet of the workspace. Its wire form comes with the team client.
struct TeamSnippet {
    UUID id;
    std::string trigger;
    std::string content;
    std::string language;

    friend bool operator==(TeamSnippet const&, TeamSnippet const&) = default;
};

} // namespace lumora
