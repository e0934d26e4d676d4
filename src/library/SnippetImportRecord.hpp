#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/UUID.hpp"

namespace lumora {

// One element of a snippet JSON file.
struct SnippetImportRecord {
    std::optional<UUID> id; // read when present, never written
    std::string trigger;
    std::string content;

    friend bool operator==(SnippetImportRecord const&, SnippetImportRecord const&) = default;

    // The records of a file, trimmed, in file order. Throws LibraryImportError::invalidRecord.
    static std::vector<SnippetImportRecord> records(std::string_view bytes);
    // A compact JSON array of {"trigger", "content"} objects.
    static std::string jsonData(std::vector<SnippetImportRecord> const& records);
};

// The snippet field rule: both trimmed, a trigger of 1 to 200 and a content of 1 to 12,000
// characters. The trimmed pair, or nothing when invalid.
std::optional<std::pair<std::string, std::string>> validatedSnippetFields(
    std::string_view trigger, std::string_view content);

} // namespace lumora
