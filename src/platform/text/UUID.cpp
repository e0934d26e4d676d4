#include "platform/text/UUID.hpp"

#include <cstring>

#include <nlohmann/json.hpp>
#include <uuid/uuid.h>

#include "platform/json/JsonDecodeError.hpp"

namespace lumora {

UUID UUID::random()
{
    uuid_t raw;
    uuid_generate_random(raw);
    Bytes bytes;
    std::memcpy(bytes.data(), raw, bytes.size());
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    // The library reads a NUL-terminated string of exactly 36 characters; a copy makes
    // sure that an embedded NUL or trailing bytes are not silently cut off.
    if (text.size() != 36 || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string const terminated(text);
    uuid_t raw;
    if (uuid_parse(terminated.c_str(), raw) != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    std::memcpy(bytes.data(), raw, bytes.size());
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    uuid_t raw;
    std::memcpy(raw, bytes_.data(), bytes_.size());
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text, 36);
}

void to_json(nlohmann::json& value, UUID const& uuid) { value = uuid.uuidString(); }

void from_json(nlohmann::json const& value, UUID& uuid)
{
    if (!value.is_string()) {
        throw json::JsonDecodeError::typeMismatch("UUID", value);
    }
    auto const& text = value.get_ref<std::string const&>();
    auto parsed = UUID::parse(text);
    if (!parsed) {
        throw json::JsonDecodeError::dataCorrupted("UUID invalide : " + text);
    }
    uuid = *parsed;
}

} // namespace lumora

std::size_t std::hash<lumora::UUID>::operator()(lumora::UUID const& uuid) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), sizeof high);
    std::memcpy(&low, uuid.bytes().data() + sizeof high, sizeof low);
    // Random identifiers are already uniform; mixing the halves keeps nil-like ones apart too.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
