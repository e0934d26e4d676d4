#pragma once

#include <string_view>

namespace lumora::net {

// Whether a numeric IPv4 or IPv6 address (no brackets) is loopback, link-local, private, shared (100.64/10),
// unspecified, or an IPv6 form that leads to one of these IPv4 hosts (mapped, compatible, NAT64, 6to4).
// Text that is not a numeric address gives false.
bool isInternalAddress(std::string_view address);

} // namespace lumora::net
