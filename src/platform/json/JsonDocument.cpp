#include "platform/json/JsonDocument.hpp"

#include <optional>

#include <unicode/utf8.h>

#include "platform/json/JsonDecodeError.hpp"

namespace lumora::json {

namespace {

std::string const unreadable = "Données JSON illisibles";

// Offset of the first ill-formed UTF-8 sequence, if any.
std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes)
{
    auto const* data = reinterpret_cast<uint8_t const*>(bytes.data());
    std::int64_t const length = static_cast<std::int64_t>(bytes.size());
    std::int64_t offset = 0;
    while (offset < length) {
        auto const start = offset;
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            return static_cast<std::size_t>(start);
        }
    }
    return std::nullopt;
}

// Offset of the bracket that opens one level too many, outside strings.
std::optional<std::size_t> firstTooDeep(std::string_view bytes)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char const c = bytes[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maximumJsonDepth) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace

Json parseJson(std::string_view bytes)
{
    if (auto const offset = firstInvalidUtf8(bytes)) {
        throw JsonDecodeError::dataCorrupted(unreadable + " : UTF-8 invalide à l'octet " + std::to_string(*offset));
    }
    // The parser takes a NUL for the end of the input, so a document cut by one would load half read.
    if (auto const offset = bytes.find('\0'); offset != std::string_view::npos) {
        throw JsonDecodeError::dataCorrupted(unreadable + " : octet nul à l'octet " + std::to_string(offset));
    }
    if (auto const offset = firstTooDeep(bytes)) {
        throw JsonDecodeError::dataCorrupted(unreadable + " : imbrication de plus de "
            + std::to_string(maximumJsonDepth) + " niveaux à l'octet " + std::to_string(*offset));
    }
    try {
        return Json::parse(bytes);
    } catch (nlohmann::json::parse_error const& error) {
        // nlohmann counts from 1 and quotes the input in its message; we give only the offset.
        auto const offset = error.byte > 0 ? error.byte - 1 : 0;
        throw JsonDecodeError::dataCorrupted(unreadable + " : erreur de syntaxe à l'octet " + std::to_string(offset));
    } catch (nlohmann::json::exception const&) {
        // A number too large for a double (out_of_range) or any other refusal of the parser: it
        // quotes the input too, so only our own text goes out.
        throw JsonDecodeError::dataCorrupted(unreadable + " : nombre hors des limites");
    }
}

std::string serializeJson(Json const& value, int indent)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace lumora::json
