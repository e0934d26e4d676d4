#pragma once

#include <string>
#include <string_view>

namespace lumora::crypto {

// Base64 of RFC 4648: the standard alphabet with padding, and the URL alphabet without padding.
// Decoding is strict: no whitespace, no missing or extra padding, no stray bits in the last
// character; anything else throws CryptoError (invalidBase64) naming the position.
struct Base64 {
    static std::string encode(std::string_view bytes);
    // The same text into `text`, replacing its content and reusing its storage.
    static void encode(std::string_view bytes, std::string& text);
    static std::string decode(std::string_view text);
    // The standard alphabet with every other character (padding, whitespace, anything) skipped; what remains must
    // still be base64: not one character past a whole group, no stray bits.
    static std::string decodeIgnoringUnknown(std::string_view text);

    static std::string encodeURL(std::string_view bytes);
    static std::string decodeURL(std::string_view text);
};

} // namespace lumora::crypto
