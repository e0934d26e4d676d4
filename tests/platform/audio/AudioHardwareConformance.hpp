// One suite for every audio-hardware backend, so the in-memory devices cannot drift from a sound server's. A
// backend's test helper offers hardware() with at least one microphone, which is the default input.
#pragma once

#include "platform/audio/AudioHardware.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora::audio::conformance {

// The test framework builds a new fixture for each test, so Backend must be default-constructible
// and no device state passes from one test to the next.
template <typename Backend>
class AudioHardwareConformance : public ::testing::Test {
protected:
    Backend backend;
    AudioHardware& hardware() { return backend.hardware(); }
};

TYPED_TEST_SUITE_P(AudioHardwareConformance);

TYPED_TEST_P(AudioHardwareConformance, TheDefaultInputIsAListedDeviceWithANameAUidAndAnInputStream)
{
    auto const devices = this->hardware().deviceIDs();
    ASSERT_TRUE(devices);
    auto const input = this->hardware().defaultInputDevice();
    ASSERT_TRUE(input);
    EXPECT_NE(std::find(devices->begin(), devices->end(), *input), devices->end());
    // A missing answer is turned into 0 or an empty string, so it fails the check instead of being
    // dereferenced.
    EXPECT_GE(this->hardware().inputStreamCount(*input).value_or(0), 1u);
    EXPECT_FALSE(this->hardware().name(*input).value_or("").empty());
    EXPECT_FALSE(this->hardware().uid(*input).value_or("").empty());
    // Element 0 must answer with a volume from 0 to 1, even if the device has further elements.
    auto const volume = this->hardware().inputVolume(*input, 0);
    ASSERT_TRUE(volume) << "the main element's volume";
    EXPECT_GE(*volume, 0.0f);
    EXPECT_LE(*volume, 1.0f);
    EXPECT_FALSE(this->hardware().inputVolume(*input, 99)) << "an element the device does not have";
}

TYPED_TEST_P(AudioHardwareConformance, ADeviceThatIsNotListedAnswersNothing)
{
    auto const devices = this->hardware().deviceIDs().value_or(std::vector<AudioDeviceID> {});
    // An identifier above the highest listed one cannot be in the list: devices 7 and 9 give 1009.
    // With no devices, 1 will do.
    AudioDeviceID const unknown = devices.empty() ? 1 : *std::max_element(devices.begin(), devices.end()) + 1000;
    EXPECT_FALSE(this->hardware().name(unknown));
    EXPECT_FALSE(this->hardware().uid(unknown));
    EXPECT_FALSE(this->hardware().inputStreamCount(unknown));
    EXPECT_FALSE(this->hardware().inputVolume(unknown, 0));
}

// A new test must be named here as well as defined; each backend's own source file then
// instantiates the suite.
REGISTER_TYPED_TEST_SUITE_P(AudioHardwareConformance, TheDefaultInputIsAListedDeviceWithANameAUidAndAnInputStream,
    ADeviceThatIsNotListedAnswersNothing);

} // namespace lumora::audio::conformance
