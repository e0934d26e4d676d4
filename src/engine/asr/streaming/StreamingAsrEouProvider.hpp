#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// What a streaming recogniser may offer beside its text; callable from any thread.
class StreamingAsrEouProvider {
public:
    virtual ~StreamingAsrEouProvider() = default;
    // The end-of-utterance times in milliseconds accumulated since the last finish or reset.
    virtual std::vector<std::int64_t> getEouTimestampsMs() = 0;

protected:
    StreamingAsrEouProvider() = default;
    StreamingAsrEouProvider(StreamingAsrEouProvider const&) = default;
    StreamingAsrEouProvider& operator=(StreamingAsrEouProvider const&) = default;
};

} // namespace velquor
