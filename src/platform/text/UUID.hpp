#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// A 128-bit universally unique identifier. Printed in the canonical upper-case
// form "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", which is also its JSON form.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero); use random() for a fresh one.
    constexpr UUID() = default;
    constexpr explicit UUID(Bytes const& bytes)
        : bytes_(bytes)
    {
    }

    // A new random (version 4) identifier from the system's secure random source.
    static UUID random();

    // The 36-character hyphenated form in either letter case; nothing for any other text.
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;
    Bytes const& bytes() const noexcept { return bytes_; }

    friend auto operator<=>(UUID const&, UUID const&) = default;

private:
    Bytes bytes_ {};
};

// JSON: the uuidString. Reading a non-string or a malformed one throws json::JsonDecodeError.
void to_json(nlohmann::json& value, UUID const& uuid);
void from_json(nlohmann::json const& value, UUID& uuid);

} // namespace lumora

template <>
struct std::hash<lumora::UUID> {
    std::size_t operator()(lumora::UUID const& uuid) const noexcept;
};
