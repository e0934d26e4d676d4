#include "platform/net/InternalAddress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::net {
namespace {

struct AddressCase {
    char const* name;
    char const* address;
    bool internal;
};

class NetInternalAddress : public ::testing::TestWithParam<AddressCase> { };

TEST_P(NetInternalAddress, Classifies)
{
    EXPECT_EQ(isInternalAddress(GetParam().address), GetParam().internal) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, NetInternalAddress,
    ::testing::Values(AddressCase { "Loopback", "127.0.0.1", true }, AddressCase { "Private10", "10.0.0.1", true },
        AddressCase { "Private172", "172.31.255.255", true }, AddressCase { "Private192", "192.168.1.1", true },
        AddressCase { "LinkLocalMetadata", "169.254.169.254", true }, AddressCase { "Shared", "100.64.0.1", true },
        AddressCase { "ThisNetwork", "0.0.0.0", true }, AddressCase { "LoopbackV6", "::1", true },
        AddressCase { "UnspecifiedV6", "::", true }, AddressCase { "LinkLocalV6", "fe80::1", true },
        AddressCase { "UniqueLocalV6", "fd00::1", true }, AddressCase { "MappedPrivate", "::ffff:10.0.0.1", true },
        AddressCase { "CompatibleLoopback", "::127.0.0.1", true },
        AddressCase { "CompatibleMetadata", "::169.254.169.254", true },
        AddressCase { "CompatibleHex", "::a00:1", true }, AddressCase { "Nat64Loopback", "64:ff9b::127.0.0.1", true },
        AddressCase { "Nat64PrivateHex", "64:ff9b::c0a8:101", true },
        AddressCase { "SixToFourLoopback", "2002:7f00:1::", true },
        AddressCase { "SixToFourMetadata", "2002:a9fe:a9fe::1", true }, AddressCase { "Public", "8.8.8.8", false },
        AddressCase { "Above172Private", "172.32.0.1", false }, AddressCase { "AboveShared", "100.128.0.1", false },
        AddressCase { "DocumentationV6", "2001:db8::1", false },
        AddressCase { "MappedPublic", "::ffff:8.8.8.8", false }, AddressCase { "CompatiblePublic", "::8.8.8.8", false },
        AddressCase { "Nat64Public", "64:ff9b::8.8.8.8", false },
        AddressCase { "SixToFourPublic", "2002:808:808::1", false }, AddressCase { "HostName", "example.org", false },
        AddressCase { "Empty", "", false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::net
