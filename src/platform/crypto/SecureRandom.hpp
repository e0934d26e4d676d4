#pragma once

#include <cstddef>
#include <string>

namespace lumora::crypto {

// `count` bytes from the operating system's cryptographic generator, through OpenSSL.
// Throws CryptoError (randomUnavailable). Safe from any thread.
std::string secureRandomBytes(std::size_t count);

} // namespace lumora::crypto
