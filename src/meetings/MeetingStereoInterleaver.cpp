/*
 * Pairs two streams of 16-bit samples that arrive at different paces into interleaved stereo
 * bytes. Each side waits in its own queue; draining takes as many samples from both as the shorter
 * one holds, so the sides stay aligned.
 */
#include "meetings/MeetingStereoInterleaver.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lumora {

void MeetingSampleQueue::append(std::span<std::uint8_t const> chunk)
{
    auto const count = chunk.size() / 2;
    if (count == 0) {
        return;
    }
    auto const first = samples_.size();
    samples_.resize(first + count);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples_.data() + first, chunk.data(), count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            samples_[first + i] = static_cast<std::int16_t>(chunk[2 * i] | chunk[2 * i + 1] << 8);
        }
    }
}

void MeetingSampleQueue::dropFront(std::size_t count)
{
    // Dropping only moves the head. The storage is compacted once the head is at least 4096 and
    // covers half of it, so no more samples are moved than were dropped: head 5000 of 9000 moves
    // 4000.
    head_ += std::min(count, size());
    if (head_ == samples_.size()) {
        samples_.clear();
        head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= samples_.size()) {
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

bool operator==(MeetingSampleQueue const& a, MeetingSampleQueue const& b)
{
    // Compares the waiting samples alone; how far each head has advanced does not count.
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

void MeetingStereoInterleaver::enqueue(std::span<std::uint8_t const> chunk, bool fromMicrophone)
{
    (fromMicrophone ? left : right).append(chunk);
}

PCMBytes MeetingStereoInterleaver::drainPairs()
{
    PCMBytes bytes;
    drainPairs(bytes);
    return bytes;
}

void MeetingStereoInterleaver::drainPairs(PCMBytes& bytes)
{
    auto const n = std::min(left.size(), right.size());
    bytes.resize(n * 4);
    auto const* l = left.data();
    auto const* r = right.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Going through unsigned keeps the bit pattern for the split into bytes: -2 becomes
        // 0xFFFE, written as FE, FF on any machine.
        auto const lv = static_cast<std::uint16_t>(l[i]);
        auto const rv = static_cast<std::uint16_t>(r[i]);
        bytes[4 * i] = static_cast<std::uint8_t>(lv);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(lv >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(rv);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(rv >> 8);
    }
    left.dropFront(n);
    right.dropFront(n);
}

PCMBytes MeetingStereoInterleaver::drainPadded()
{
    // With 5 samples left and 3 right, two zeros go to the right and 20 bytes come out. This ends
    // the alignment of late samples, so it suits the end of a recording.
    auto const m = std::max(left.size(), right.size());
    left.appendSilence(m - left.size());
    right.appendSilence(m - right.size());
    return drainPairs();
}

} // namespace lumora
