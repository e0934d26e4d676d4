/*
 * Judges the text of a numeric address by its bits alone, without any name lookup. It is parsed as
 * IPv4 first and as IPv6 second. An IPv6 form that carries an IPv4 host is judged by that host
 * through the same IPv4 ranges, and the others by their leading bytes.
 */
#include "platform/net/InternalAddress.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace lumora::net {
namespace {

bool isInternalIPv4(std::uint32_t a)
{
    auto const in = [&](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)
        || in(0xA9FE0000, 16) || in(0x64400000, 10);
}

std::uint32_t ipv4At(std::uint8_t const* b)
{
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

// The IPv4 address that an IPv6 form reaches: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d), NAT64
// (64:ff9b::a.b.c.d) and 6to4 (2002:aabb:ccdd::/48), since each can lead to the IPv4 host it names.
std::optional<std::uint32_t> embeddedIPv4(std::uint8_t const* b)
{
    static constexpr std::array<std::uint8_t, 12> mapped { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    static constexpr std::array<std::uint8_t, 12> compatible {};
    static constexpr std::array<std::uint8_t, 12> nat64 { 0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0 };
    bool const unspecifiedOrLoopback
        = std::memcmp(b, compatible.data(), 12) == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] <= 1;
    if (unspecifiedOrLoopback) {
        return std::nullopt;
    }
    for (auto const* prefix : { &mapped, &compatible, &nat64 }) {
        if (std::memcmp(b, prefix->data(), prefix->size()) == 0) {
            return ipv4At(b + 12);
        }
    }
    if (b[0] == 0x20 && b[1] == 0x02) {
        // Bytes 2 to 5 hold the host: 2002:0a00:0001:: yields 10.0.0.1.
        return ipv4At(b + 2);
    }
    return std::nullopt;
}

} // namespace

bool isInternalAddress(std::string_view address)
{
    // inet_pton needs a terminated string, which a view does not promise.
    std::string const text(address);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return isInternalIPv4(ntohl(v4.s_addr));
    }
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
        return false;
    }
    auto const* b = v6.s6_addr;
    if (auto embedded = embeddedIPv4(b)) {
        return isInternalIPv4(*embedded);
    }
    static constexpr std::array<std::uint8_t, 16> zero {};
    bool const unspecifiedOrLoopback = std::memcmp(b, zero.data(), 15) == 0 && (b[15] == 0 || b[15] == 1);
    // The mask keeps the top two bits of the second byte, so fe80 to febf match.
    bool const linkLocal = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
    bool const uniqueLocal = (b[0] & 0xFE) == 0xFC;
    return unspecifiedOrLoopback || linkLocal || uniqueLocal;
}

} // namespace lumora::net
