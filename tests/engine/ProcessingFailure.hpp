#pragma once

#include "engine/asr/ASRError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velquor::test {

// The detail of the processingFailed error that ends the call, or "no error" when it returns; another kind of
// ASRError fails the test.
inline std::string processingFailureDetail(std::function<void()> const& call)
{
    try {
        call();
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        return error.detail();
    }
    return "no error";
}

} // namespace velquor::test
