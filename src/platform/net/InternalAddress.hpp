#pragma once

#include <string_view>

namespace lumora::net {

// Whether a numeric IPv4 or IPv6 address (no brackets) is loopback, link-local, private, shared (100.64/10),
// unspecified, or an IPv4-mapped form of one of these. Text that is not a numeric address gives false.
bool isInternalAddress(std::string_view address);

} // namespace lumora::net
