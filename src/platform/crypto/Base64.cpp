/*
 * Converts bytes to and from Base64 text in two alphabets. The encoders share one bit-packing
 * routine, except that standard text normally goes through OpenSSL's block encoder. The decoders
 * first deal with padding or foreign characters in their own way, then hand the bare characters to
 * one strict decoder, which reports failures as CryptoError.
 */
#include "platform/crypto/Base64.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstdint>

namespace lumora::crypto {

namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from the standard alphabet only at values 62 and 63.
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(std::string_view bytes, std::string_view alphabet, bool pad)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t matters where char is signed: a byte above 0x7f would otherwise
        // sign-extend and overwrite the rest of the group. Bytes 41 42 43 (hex) split into 16, 20,
        // 9, 3, giving "QUJD".
        std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16)
            | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            text += alphabet[(group >> shift) & 0x3f];
        }
    }
    // One leftover byte gives two characters and "==", two give three characters and "="; the
    // missing low bits are zero.
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) {
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        }
        text += alphabet[(group >> 18) & 0x3f];
        text += alphabet[(group >> 12) & 0x3f];
        if (rest == 2) {
            text += alphabet[(group >> 6) & 0x3f];
        }
        if (pad) {
            text.append(3 - rest, '=');
        }
    }
    return text;
}

[[noreturn]] void invalid(std::string const& why) { throw CryptoError(CryptoError::Kind::invalidBase64, why); }

// `text` without padding; its length modulo 4 is 0, 2 or 3.
std::string decodeUnpadded(std::string_view text, std::string_view alphabet)
{
    std::array<int, 256> values {};
    values.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[std::uint8_t(alphabet[i])] = int(i);
    }
    // A single leftover character holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        invalid("length " + std::to_string(text.size()) + " cannot be base64");
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int value = values[std::uint8_t(text[i])];
        if (value < 0) {
            invalid("character outside the alphabet at position " + std::to_string(i));
        }
        // Old bits fall off the top of the unsigned group harmlessly, as at most 12 bits are
        // pending at once.
        group = (group << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((group >> bits) & 0xff);
        }
    }
    // The leftover bits must be zero so that each byte string has one encoding: "QQ" decodes to
    // "A", while "QR" leaves a 1 behind and is refused.
    if ((group & ((1u << bits) - 1)) != 0) {
        invalid("stray bits in the last character");
    }
    return bytes;
}

} // namespace

std::string Base64::encode(std::string_view bytes)
{
    std::string text;
    encode(bytes, text);
    return text;
}

void Base64::encode(std::string_view bytes, std::string& text)
{
    // EVP_EncodeBlock counts in int, so input whose text could exceed INT_MAX takes the portable
    // route, as does empty input, which just clears the text.
    if (bytes.empty() || bytes.size() > INT_MAX / 4 * 3) {
        text = encodeWith(bytes, standardAlphabet, true);
        return;
    }
    // OpenSSL's block encoder writes the same text several times faster: audio is encoded frame by frame.
    text.resize(4 * ((bytes.size() + 2) / 3));
    // The encoder also writes a closing NUL, which lands on the string's own terminator.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<unsigned char const*>(bytes.data()),
        static_cast<int>(bytes.size()));
}

std::string Base64::decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        invalid("length " + std::to_string(text.size()) + " is not a multiple of 4");
    }
    std::size_t padding = 0;
    // At most two signs are stripped. "Q===" becomes "Q=", whose remaining sign is then refused as
    // outside the alphabet.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    return decodeUnpadded(text.substr(0, text.size() - padding), standardAlphabet);
}

std::string Base64::decodeIgnoringUnknown(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (standardAlphabet.find(c) != std::string_view::npos) {
            kept += c;
        }
    }
    // After the filter only the length and stray-bit checks can still fail, and a reported length
    // counts the kept characters only.
    return decodeUnpadded(kept, standardAlphabet);
}

std::string Base64::encodeURL(std::string_view bytes) { return encodeWith(bytes, urlAlphabet, false); }

std::string Base64::decodeURL(std::string_view text) { return decodeUnpadded(text, urlAlphabet); }

} // namespace lumora::crypto
