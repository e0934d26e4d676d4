/*
 * Produces a repeatable stream of 64-bit numbers from one seed, by filling four state words that
 * each later call reads and advances, and draws a fresh seed from the kernel on request.
 */
#include "engine/tts/pocket/SeededRNG.hpp"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace velquor {

SeededRNG::SeededRNG(std::uint64_t seed)
{
    for (std::uint64_t k = 1; k <= 4; ++k) {
        std::uint64_t z = seed + k * 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        state_[k - 1] = z ^ (z >> 31);
    }
}

SeededRNG SeededRNG::fromStateForTesting(std::array<std::uint64_t, 4> state)
{
    SeededRNG generator;
    generator.state_ = state;
    return generator;
}

std::uint64_t SeededRNG::next()
{
    auto& s = state_;
    // Taken from the state before the update below, whose steps each build on the words just
    // changed and so must keep their order.
    std::uint64_t const result = std::rotl(s[1] * 5, 7) * 9;
    std::uint64_t const t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
}

std::uint64_t randomSeed()
{
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t filled = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes
    // on from what is already filled.
    while (filled < sizeof seed) {
        auto const got = getrandom(bytes + filled, sizeof seed - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return seed;
}

} // namespace velquor
