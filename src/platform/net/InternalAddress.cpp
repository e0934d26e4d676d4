#include "platform/net/InternalAddress.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace lumora::net {
namespace {

bool isInternalIPv4(std::uint32_t a)
{
    auto const in = [&](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)
        || in(0xA9FE0000, 16) || in(0x64400000, 10);
}

} // namespace

bool isInternalAddress(std::string_view address)
{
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
    static constexpr std::array<std::uint8_t, 16> zero {};
    bool const unspecifiedOrLoopback = std::memcmp(b, zero.data(), 15) == 0 && (b[15] == 0 || b[15] == 1);
    bool const mappedV4 = std::memcmp(b, zero.data(), 10) == 0 && b[10] == 0xFF && b[11] == 0xFF;
    if (mappedV4) {
        return isInternalIPv4(
            (std::uint32_t(b[12]) << 24) | (std::uint32_t(b[13]) << 16) | (std::uint32_t(b[14]) << 8) | b[15]);
    }
    bool const linkLocal = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
    bool const uniqueLocal = (b[0] & 0xFE) == 0xFC;
    return unspecifiedOrLoopback || linkLocal || uniqueLocal;
}

} // namespace lumora::net
