/*
 * Copies a stretch of the stored samples, with the count first clamped to what is held; when
 * nothing remains, the destination is left untouched.
 */
#include "engine/foundation/ArrayAudioSampleSource.hpp"

#include "engine/foundation/detail/SampleWindow.hpp"

#include <cstring>

namespace velquor {

void ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    std::int64_t const n = detail::clampedSampleCount(sampleCount(), offset, count);
    if (n > 0) {
        std::memmove(destination, samples_.data() + offset, std::size_t(n) * sizeof(float));
    }
}

} // namespace velquor
