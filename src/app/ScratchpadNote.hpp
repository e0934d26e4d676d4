#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// A saved state of a scratchpad note.
struct ScratchpadVersion {
    UUID id;
    Date date;
    std::string title;
    std::string text;

    friend bool operator==(ScratchpadVersion const&, ScratchpadVersion const&) = default;
};

// A scratchpad note with its saved versions, newest first.
struct ScratchpadNote {
    UUID id;
    std::string title;
    std::string text;
    Date createdAt;
    Date updatedAt;
    std::vector<ScratchpadVersion> versions;
    // Owned by personal sync; carried along unchanged by the scratchpad operations.
    std::optional<std::map<std::string, std::string>> syncExtras;

    friend bool operator==(ScratchpadNote const&, ScratchpadNote const&) = default;
};

void to_json(nlohmann::json& json, ScratchpadVersion const& version);
void from_json(nlohmann::json const& json, ScratchpadVersion& version);
void to_json(nlohmann::json& json, ScratchpadNote const& note);
void from_json(nlohmann::json const& json, ScratchpadNote& note);

} // namespace lumora
