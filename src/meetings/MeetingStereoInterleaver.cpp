#include "meetings/MeetingStereoInterleaver.hpp"

#include <algorithm>

namespace lumora {

void MeetingStereoInterleaver::enqueue(std::span<std::uint8_t const> chunk, bool fromMicrophone)
{
    auto& side = fromMicrophone ? left : right;
    for (std::size_t at = 0; at + 1 < chunk.size(); at += 2) {
        side.push_back(static_cast<std::int16_t>(chunk[at] | chunk[at + 1] << 8));
    }
}

PCMBytes MeetingStereoInterleaver::drainPairs()
{
    auto const n = std::min(left.size(), right.size());
    PCMBytes bytes(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        auto const l = static_cast<std::uint16_t>(left[i]);
        auto const r = static_cast<std::uint16_t>(right[i]);
        bytes[4 * i] = static_cast<std::uint8_t>(l);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(l >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(r);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(r >> 8);
    }
    left.erase(left.begin(), left.begin() + std::ptrdiff_t(n));
    right.erase(right.begin(), right.begin() + std::ptrdiff_t(n));
    return bytes;
}

PCMBytes MeetingStereoInterleaver::drainPadded()
{
    auto const m = std::max(left.size(), right.size());
    left.resize(m, 0);
    right.resize(m, 0);
    return drainPairs();
}

} // namespace lumora
