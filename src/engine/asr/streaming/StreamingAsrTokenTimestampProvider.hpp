#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// What a streaming recogniser may offer beside its text; callable from any thread.
class StreamingAsrTokenTimestampProvider {
public:
    virtual ~StreamingAsrTokenTimestampProvider() = default;
    // The token timestamps in milliseconds accumulated since the last finish or reset.
    virtual std::vector<std::int64_t> getTokenTimestampsMs() = 0;

protected:
    StreamingAsrTokenTimestampProvider() = default;
    StreamingAsrTokenTimestampProvider(StreamingAsrTokenTimestampProvider const&) = default;
    StreamingAsrTokenTimestampProvider& operator=(StreamingAsrTokenTimestampProvider const&) = default;
};

} // namespace velquor
