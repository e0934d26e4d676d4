/*
 * Computes a log-sum-exp in 32-bit floats and writes profiling lines straight to the standard
 * error descriptor; the two functions share no state.
 */
#include "engine/diarization/offline/OfflineVectorFunctions.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace velquor {

float logSumExp(std::span<float const> values)
{
    if (values.empty())
        return -std::numeric_limits<float>::infinity();
    float largest = values[0];
    for (float value : values)
        largest = value > largest ? value : largest;
    // Each exponent becomes 0 or less before exp runs: for {1000, 1000} the terms are 1 and 1, and
    // the result is 1000 + ln 2 ≈ 1000.69, where exp(1000) itself would overflow a float.
    std::vector<float> shifted(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        shifted[i] = std::exp(values[i] - largest);
    float sum = 0.0f;
    for (float value : shifted)
        sum += value;
    return largest + std::log(sum);
}

void writeProfilingLine(std::string_view message, AppLogger const& logger)
{
    std::string line = "[Profiling] ";
    line.append(message);
    line += '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        // write may take only part of the line, so the loop resumes at the first unwritten byte.
        auto const result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it.
            int const code = result < 0 ? errno : EIO;
            logger.warning("Failed to write profiling log: " + std::string(std::strerror(code)));
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}

} // namespace velquor
