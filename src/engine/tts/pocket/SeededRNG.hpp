#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace velquor {

// xoshiro256** seeded with the first four outputs of SplitMix64, so the noise of a synthesis follows from its seed.
// Meets the standard uniform random bit generator requirements.
class SeededRNG {
public:
    using result_type = std::uint64_t;

    explicit SeededRNG(std::uint64_t seed);
    // Test seam: a generator at a given xoshiro256** state, to check it against the generator's published outputs.
    static SeededRNG fromStateForTesting(std::array<std::uint64_t, 4> state);

    std::uint64_t next();
    std::uint64_t operator()() { return next(); }

    static constexpr std::uint64_t min() { return 0; }
    static constexpr std::uint64_t max() { return std::numeric_limits<std::uint64_t>::max(); }

    std::array<std::uint64_t, 4> const& state() const { return state_; }

private:
    SeededRNG() = default;

    std::array<std::uint64_t, 4> state_ {};
};

// Eight bytes of the kernel's random source (getrandom(2)), for a synthesis given no seed. Throws std::system_error.
std::uint64_t randomSeed();

} // namespace velquor
