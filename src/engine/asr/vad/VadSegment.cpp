/*
 * Turns segment times in seconds into 64-bit sample indices, testing the range while the value is
 * still a double, because casting one that does not fit is undefined behaviour.
 */
#include "engine/asr/vad/VadSegment.hpp"

#include <stdexcept>
#include <string>

namespace velquor {
namespace {

std::int64_t truncatedSample(char const* field, double seconds, int sampleRate)
{
    double const product = seconds * sampleRate;
    if (!fitsSampleIndex(product)) {
        throw std::invalid_argument(std::string("VadSegment.") + field + " " + std::to_string(seconds) + " at "
            + std::to_string(sampleRate) + " Hz is no 64-bit sample index");
    }
    // The cast drops the fraction toward zero: 1.99 s at 100 Hz gives sample 199, and 0.019 s
    // gives 1, not 2.
    return static_cast<std::int64_t>(product);
}

} // namespace

bool fitsSampleIndex(double value)
{
    // -2^63 and 2^63 are exact doubles; NaN fails both tests.
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

std::int64_t VadSegment::startSample(int sampleRate) const
{
    return truncatedSample("startTime", startTime, sampleRate);
}

std::int64_t VadSegment::endSample(int sampleRate) const { return truncatedSample("endTime", endTime, sampleRate); }

std::int64_t VadSegment::sampleCount(int sampleRate) const
{
    std::int64_t count = 0;
    // Two valid indices can still lie too far apart: 2^62 less -2^62 is 2^63, one past the largest
    // value.
    if (__builtin_sub_overflow(endSample(sampleRate), startSample(sampleRate), &count)) {
        throw std::invalid_argument("VadSegment.sampleCount of " + std::to_string(startTime) + " to "
            + std::to_string(endTime) + " s at " + std::to_string(sampleRate) + " Hz exceeds 64 bits");
    }
    return count;
}

} // namespace velquor
