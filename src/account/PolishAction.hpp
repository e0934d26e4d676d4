#pragma once

#include <string_view>

namespace lumora {

// What the backend's AI service is asked to do with a text; the raw value is the wire value.
enum class PolishAction { polish, concise, summarize, email, custom, generate, translate };

std::string_view rawValue(PolishAction action);

} // namespace lumora
