/*
 * Checks how a microphone is listed, chosen, applied to an engine and written as JSON, against an
 * in-memory device list instead of real hardware. The fixture fills that list and opens the lid
 * before a test; the tests then change the screens or the priority list and compare the resulting
 * id. The same in-memory object is passed twice to the choice, once as the audio hardware and once
 * as the screen inventory, so one fixture drives both inputs.
 */
#include "audio/AudioInputDevice.hpp"

#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumora {
namespace {

using audio::InMemoryAudioHardware;

// The id builtInMicrophoneID must find in the list, and the one the lid state can rule out.
constexpr char const* builtInUID = "AppleHDAEngineInput:1B,0,1,0:1:BuiltInMicrophoneDeviceUID";

class AudioInputDeviceTest : public ::testing::Test {
public:
    InMemoryAudioHardware hardware;

    // Devices 40, 50 and 60 must not be listed: one is made with 0 as its fourth argument, one has
    // no UID and one has no name. Devices 20 and 70 share a name, so they can only be told apart
    // by UID.
    void SetUp() override
    {
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(10, builtInUID, "MacBook Microphone"));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(20, "usb-1", "USB Mic"));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(30, "bt-1", "airpods"));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(40, "speakers", "Speakers", 0));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(50, std::nullopt, "No UID"));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(60, "no-name", std::nullopt));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(70, "usb-2", "USB Mic"));
        hardware.setDefaultInput(10);
        lidOpen();
    }

    // Display 1 stands in both lists here. lidClosed() drops it from the first but keeps it in the
    // second, and that difference is what makes the choice skip the built-in microphone.
    void lidOpen() { hardware.setScreens({ { 1 }, { 2 } }, { 1 }); }
    void lidClosed() { hardware.setScreens({ { 2 }, { std::nullopt } }, { 1 }); }
    // With both lists empty no built-in display is known, which must not count as a closed lid.
    void noScreens() { hardware.setScreens({}, {}); }

    std::optional<std::string> choose(std::vector<std::string> const& priority)
    {
        auto chosen = AudioInputDevice::chosenInputDevice(hardware, hardware, priority);
        return chosen ? std::optional(chosen->id) : std::nullopt;
    }
};

TEST_F(AudioInputDeviceTest, ListsInputDevicesByNameIgnoringCase)
{
    auto const devices = AudioInputDevice::availableInputDevices(hardware);
    std::vector<std::string> ids;
    for (auto const& device : devices) {
        ids.push_back(device.id);
    }
    // A byte-wise sort would put "airpods" last, since lower-case letters follow upper-case ones;
    // ignoring case puts it before "MacBook Microphone".
    EXPECT_EQ(ids, (std::vector<std::string> { "bt-1", builtInUID, "usb-1", "usb-2" }));
    EXPECT_EQ(AudioInputDevice::builtInMicrophoneID(devices), builtInUID);
    EXPECT_EQ(AudioInputDevice::defaultInputDevice(hardware)->audioDeviceID, 10U);

    // A device list that cannot be read gives an empty result, not an exception.
    hardware.setDeviceListReadable(false);
    EXPECT_TRUE(AudioInputDevice::availableInputDevices(hardware).empty());
}

TEST_F(AudioInputDeviceTest, DeviceChoice)
{
    struct Case {
        char const* name;
        void (AudioInputDeviceTest::*screens)();
        std::vector<std::string> priority;
        std::optional<std::string> expected;
    };
    // In the first case "gone" is not present, so "usb-2" wins although "usb-1" comes earlier in
    // the sorted list. In the second the default input is device 10, yet "bt-1" is expected.
    std::vector<Case> const cases {
        { "first present preference", &AudioInputDeviceTest::lidOpen, { "gone", "usb-2", "usb-1" }, "usb-2" },
        { "all unplugged: alphabetical first, not the default", &AudioInputDeviceTest::lidOpen, { "gone" }, "bt-1" },
        { "empty list: alphabetical first", &AudioInputDeviceTest::lidOpen, {}, "bt-1" },
        { "lid closed skips the built-in", &AudioInputDeviceTest::lidClosed, { builtInUID, "usb-1" }, "usb-1" },
        { "no screens keeps the built-in", &AudioInputDeviceTest::noScreens, { builtInUID, "usb-1" }, builtInUID },
    };
    // The cases share one fixture, so each sets its own screens before choosing.
    for (auto const& c : cases) {
        (this->*c.screens)();
        EXPECT_EQ(choose(c.priority), c.expected) << c.name;
    }
}

TEST_F(AudioInputDeviceTest, LidClosedWithOnlyTheBuiltInFallsBackToTheDefault)
{
    // A separate list, because the fixture's other microphones would be chosen before the fallback
    // is reached.
    InMemoryAudioHardware only;
    only.addDevice(audio::InMemoryAudioHardware::Device::make(10, builtInUID, "MacBook Microphone"));
    only.setDefaultInput(10);
    only.setScreens({ { 2 } }, { 1 });
    EXPECT_TRUE(isBuiltInDisplayAbsent(only));
    auto chosen = AudioInputDevice::chosenInputDevice(only, only, { builtInUID });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, builtInUID);
}

TEST_F(AudioInputDeviceTest, ApplyingAnEmptyListKeepsTheSystemDefault)
{
    audio::SourceAudioEngine engine(nullptr);
    // An empty list leaves the engine's device unset, although chosenInputDevice() would answer
    // "bt-1" for the same list.
    AudioInputDevice::applyPreferredInputDevice(engine, hardware, hardware, {});
    EXPECT_FALSE(engine.currentInputDevice());
    AudioInputDevice::applyPreferredInputDevice(engine, hardware, hardware, { "usb-1" });
    EXPECT_EQ(engine.currentInputDevice(), 20U);
    EXPECT_FALSE(AudioInputDevice::inputFormat(engine, hardware, hardware, { "usb-1" })) << "no input format";
}

TEST_F(AudioInputDeviceTest, InputVolumeTriesElementsInOrder)
{
    // Element 1 must answer with 0.25, not element 2 with 0.75 or their mean of 0.5. Device 20 was
    // made without volumes and gives no value.
    hardware.addDevice(
        audio::InMemoryAudioHardware::Device::make(80, "vol", "Volume", 1, { { 1, 0.25F }, { 2, 0.75F } }));
    EXPECT_EQ(AudioInputDevice::inputVolume(hardware, 80), 0.25F);
    EXPECT_FALSE(AudioInputDevice::inputVolume(hardware, 20));
}

TEST_F(AudioInputDeviceTest, JsonKeys)
{
    AudioInputDevice const device { "usb-1", "USB Mic", 20 };
    nlohmann::json const json = device;
    EXPECT_EQ(json, (nlohmann::json { { "id", "usb-1" }, { "name", "USB Mic" }, { "audioDeviceID", 20 } }));
    EXPECT_EQ(json.get<AudioInputDevice>(), device);
}

} // namespace
} // namespace lumora
