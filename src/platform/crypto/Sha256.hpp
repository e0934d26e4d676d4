#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace lumora::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 for data that arrives in pieces (files read by chunks).
// One object per computation; not shared between threads.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // Ends the computation; the object starts over afterwards.
    Sha256Digest finish();

    static Sha256Digest digest(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits.
    static std::string hexDigest(std::string_view bytes);

private:
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context_;
};

// Two lower-case hexadecimal digits per byte, no separator.
std::string lowerCaseHex(std::span<std::uint8_t const> bytes);

} // namespace lumora::crypto
