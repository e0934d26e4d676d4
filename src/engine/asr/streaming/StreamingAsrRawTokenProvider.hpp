#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// What a streaming recogniser may offer beside its text; callable from any thread.
class StreamingAsrRawTokenProvider {
public:
    virtual ~StreamingAsrRawTokenProvider() = default;
    // The raw vocabulary pieces of the tokens accumulated since the last finish or reset.
    virtual std::vector<std::string> getRawTokenStrings() = 0;

protected:
    StreamingAsrRawTokenProvider() = default;
    StreamingAsrRawTokenProvider(StreamingAsrRawTokenProvider const&) = default;
    StreamingAsrRawTokenProvider& operator=(StreamingAsrRawTokenProvider const&) = default;
};

} // namespace velquor
