#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The seven writing styles; the raw value is both the stored form and the name shown.
enum class WritingStyle { veryCasual, casual, enthusiastic, clear, concise, professional, formal };

std::span<WritingStyle const> allWritingStyles();
std::string_view rawValue(WritingStyle style);
std::optional<WritingStyle> writingStyleFromRaw(std::string_view raw);
// The one-line description of the style, in `language`.
std::string description(WritingStyle style, std::string_view language);
// The style's name in `language`; the raw value stays the stored identity.
std::string displayName(WritingStyle style, std::string_view language);

// JSON: the raw value; an unknown string reads as `clear`, a non-string fails.
void to_json(nlohmann::json& json, WritingStyle style);
void from_json(nlohmann::json const& json, WritingStyle& style);

} // namespace lumora
