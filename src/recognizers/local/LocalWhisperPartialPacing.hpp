#pragma once

#include <chrono>
#include <cstddef>

namespace lumora {

// When the Whisper recogniser's partial loop may run its next pass: enough audio, enough of it new, and no sooner
// after a run than that run took (8 s at most); a commit lets the next run start as soon as a second has gathered. A
// value of the loop; not shared.
struct LocalWhisperPartialPacing {
    static constexpr std::size_t leastBytes = 32'000; // 1 s
    static constexpr std::size_t leastNewBytes = 24'000; // 0.75 s
    static constexpr std::chrono::nanoseconds longestBackOff = std::chrono::seconds(8);

    std::size_t lastSize = 0; // bytes at the last run; 0 after a commit
    std::chrono::nanoseconds nextAllowed { 0 }; // uptime

    bool allows(std::size_t size, std::chrono::nanoseconds now) const
    {
        return size >= leastBytes && size >= lastSize + leastNewBytes && now >= nextAllowed;
    }
    void ran(std::size_t size, std::chrono::nanoseconds start, std::chrono::nanoseconds end)
    {
        lastSize = size;
        auto const took = end > start ? end - start : std::chrono::nanoseconds(0);
        nextAllowed = end + (took < longestBackOff ? took : longestBackOff);
    }
    void committed() { *this = {}; }
};

} // namespace lumora
