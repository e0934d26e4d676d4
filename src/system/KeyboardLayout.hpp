#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/events/KeyboardLayoutSource.hpp"

namespace lumora {

// Which key of the main typing block (codes 0 to 50, tried in ascending order) types `character` without
// modifiers in the layout selected now; the character is compared lower-cased, and the first match wins.
std::optional<std::uint16_t> keyCodeForCharacter(
    std::string_view character, events::KeyboardLayoutSource const& layout);

// The lower-cased first character (UTF-8) that the key types without modifiers in the layout selected now; nothing
// for a dead key, a key the layout lacks, or a code beyond 16 bits.
std::optional<std::string> characterForKeyCode(std::uint32_t keyCode, events::KeyboardLayoutSource const& layout);

} // namespace lumora
