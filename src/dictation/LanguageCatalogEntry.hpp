#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// Raw values "valid" and "invalid".
enum class BCP47ValidationStatus { valid, invalid };

std::string_view rawValue(BCP47ValidationStatus status);

// A language choice: a BCP-47 tag, its display name, and whether the tag is well formed.
struct LanguageCatalogEntry {
    std::string id;
    std::string bcp47Tag;
    std::string displayName;
    BCP47ValidationStatus validationStatus = BCP47ValidationStatus::invalid;

    // `id` defaults to the tag; the status is computed from the tag.
    static LanguageCatalogEntry make(std::optional<std::string> id, std::string bcp47Tag, std::string displayName);

    // Syntax only (the RFC 5646 grammar and its grandfathered tags, with repeated variants and singletons refused);
    // the subtag registry is not consulted.
    static BCP47ValidationStatus validationStatusFor(std::string_view tag);

    friend bool operator==(LanguageCatalogEntry const&, LanguageCatalogEntry const&) = default;
};

// Keys are the field names; all four are required on reading, and a read status is kept as stored.
// Throws json::JsonDecodeError.
void to_json(nlohmann::json& json, LanguageCatalogEntry const& entry);
void from_json(nlohmann::json const& json, LanguageCatalogEntry& entry);

} // namespace lumora
