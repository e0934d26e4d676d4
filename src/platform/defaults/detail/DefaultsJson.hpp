#pragma once

#include "platform/defaults/DefaultsValue.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace lumora::detail {

// The file form of a defaults document: a JSON object of key to value. Data is written as
// {"$data": "<base64>"}; a dictionary that has a key starting with "$" is wrapped as
// {"$dictionary": {...}} so that it never reads back as data.
std::string encodeDefaultsDocument(DefaultsValue::Dictionary const& values);

// Throws std::invalid_argument when the bytes are not such a document (JSON null included).
DefaultsValue::Dictionary decodeDefaultsDocument(std::span<std::uint8_t const> bytes);

} // namespace lumora::detail
