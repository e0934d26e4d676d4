/*
 * Checks how the model's capture state ranks microphones and names the active one, using in-memory
 * hardware and defaults in place of real devices. The ranking tests arrange the hardware or a
 * saved list, call refreshMicrophones, and then read the published device list, order and active
 * name. The refresh is needed because making a model enumerates nothing. The fixture keeps its own
 * handles on the hardware and the defaults, so a test can change them under a living model and see
 * what was stored. The last test uses the same fixture to follow a refused start of the system
 * recogniser.
 */
#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <limits>

namespace lumora {
namespace {

using Device = audio::InMemoryAudioHardware::Device;
using Strings = std::vector<std::string>;

// Tests both seed and read the saved order under this key, so it has to match the key the model
// uses.
constexpr char const* priorityKey = "orvalin.microphone-priority";
constexpr char const* builtInUID = "AppleHDAEngineInput:BuiltInMicrophoneDevice";

class MicrophonesTest : public testing::Test {
protected:
    MicrophonesTest()
    {
        // Named so that the list order (by name) differs from the identifiers' order.
        hardware->addDevice(Device::make(1, builtInUID, "Built-in Microphone"));
        // By name the devices run Built-in, Conference, Desk, so by identifier 1, 3, 2. Expected
        // orders below that put usb-b before usb-a rest on these names.
        hardware->addDevice(Device::make(2, "usb-a", "Desk USB"));
        hardware->addDevice(Device::make(3, "usb-b", "Conference USB"));
        hardware->setDefaultInput(1);
    }

    // The engine factory captures this, so a model must not outlive the fixture. The tests hold it
    // in a local variable, which is gone before the fixture is.
    std::unique_ptr<LumoraModel> makeModel()
    {
        AudioPlatform platform { hardware, hardware, [this] { return makeEngine(); }, speech };
        return std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr, nullptr,
            LocalUsageStore(defaults), nullptr);
    }

    std::unique_ptr<audio::AudioEngine> makeEngine()
    {
        auto source = audio::GeneratedAudioSource::sine({ 16000, 1, audio::SampleType::float32 }, 0.5, 440, 0.3);
        return std::make_unique<audio::SourceAudioEngine>(source, audio::SourceAudioEngine::Pacing::asFastAsConsumed);
    }

    // An absent key and a stored empty list both read as empty here. A test that must tell them
    // apart asks defaults.isPresent instead.
    Strings stored() const { return defaults.stringArrayForKey(priorityKey).value_or(Strings {}); }

    ManualClock clock;
    // The executor is built on the clock, so the clock has to stay declared before it.
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speech = std::make_shared<speech::ScriptedSpeechFramework>();
};

TEST_F(MicrophonesTest, RefreshShowsTheSavedOrderThenTheDefaultThenTheRest)
{
    defaults.set(priorityKey, Strings { "usb-a" });
    auto const model = makeModel();
    EXPECT_TRUE(model->capture().microphoneDevices->empty()) << "construction enumerates nothing";

    model->capture().refreshMicrophones();

    ASSERT_EQ(model->capture().microphoneDevices->size(), 3u);
    EXPECT_EQ(model->capture().microphoneDevices->front().name, "Built-in Microphone");
    // The saved usb-a leads, the default input (the built-in microphone) comes next, and usb-b is
    // what remains. The device list itself stays sorted by name, which is why its front is another
    // device.
    EXPECT_EQ(*model->capture().microphoneOrder, (Strings { "usb-a", builtInUID, "usb-b" }));
    EXPECT_EQ(stored(), Strings { "usb-a" }) << "appended entries are only shown";
    EXPECT_EQ(*model->capture().activeMicrophoneName, "Desk USB");
}

TEST_F(MicrophonesTest, AnUnpluggedDeviceLeavesTheSavedOrderAndComesBackLast)
{
    defaults.set(priorityKey, Strings { "usb-b", "usb-a" });
    auto const model = makeModel();

    hardware->removeDevice(3);
    model->capture().refreshMicrophones();
    // The refresh itself rewrites the saved list: usb-b was first in it, but is dropped as soon as
    // it is found missing.
    EXPECT_EQ(stored(), Strings { "usb-a" });
    EXPECT_EQ(*model->capture().activeMicrophoneName, "Desk USB");

    hardware->addDevice(Device::make(3, "usb-b", "Conference USB"));
    model->capture().refreshMicrophones();
    // Having lost its saved place, usb-b now ranks as an unknown device, behind even the default
    // input. Showing it again does not save it again.
    EXPECT_EQ(*model->capture().microphoneOrder, (Strings { "usb-a", builtInUID, "usb-b" }));
    EXPECT_EQ(stored(), Strings { "usb-a" });
}

TEST_F(MicrophonesTest, ActiveMicrophoneFallsBackAsTheDeviceChoiceDoes)
{
    // Lid closed: screens are attached but none is the built-in display.
    defaults.set(priorityKey, Strings { builtInUID, "usb-a" });
    hardware->setScreens({ { 7 } }, { 1 });
    auto const model = makeModel();
    model->capture().refreshMicrophones();
    // The built-in microphone is first in the saved order, yet the next saved device is chosen
    // while the lid is closed.
    EXPECT_EQ(*model->capture().activeMicrophoneName, "Desk USB") << "built-in microphone left out";

    // Only the excluded built-in microphone remains: the default input.
    hardware->removeDevice(2);
    hardware->removeDevice(3);
    model->capture().refreshMicrophones();
    // The exclusion gives way here: device 1 is still the default input, and the default is used
    // when no ranked device is left.
    EXPECT_EQ(*model->capture().activeMicrophoneName, "Built-in Microphone");

    // No default either: no name.
    hardware->setDefaultInput(std::nullopt);
    model->capture().refreshMicrophones();
    EXPECT_EQ(*model->capture().activeMicrophoneName, std::nullopt);
}

struct MoveCase {
    char const* name;
    char const* uid;
    // Signed offset in the shown order, negative towards the front. The full 64-bit range is
    // allowed, so a target beyond either end stops at that end.
    std::int64_t by;
    Strings expectedOrder; // empty: nothing changes and nothing is stored
};

class MoveMicrophone : public MicrophonesTest, public testing::WithParamInterface<MoveCase> { };

TEST_P(MoveMicrophone, ExchangesWithTheTargetAndStoresTheWholeOrder)
{
    auto const model = makeModel();
    model->capture().refreshMicrophones();
    Strings const before = *model->capture().microphoneOrder;
    // With nothing saved, the default input leads and the others follow by name. Every expected
    // order in the cases starts from this one.
    ASSERT_EQ(before, (Strings { builtInUID, "usb-b", "usb-a" }));

    model->capture().moveMicrophone(GetParam().uid, GetParam().by);

    if (GetParam().expectedOrder.empty()) {
        EXPECT_EQ(*model->capture().microphoneOrder, before);
        // This also shows that the refresh above stored nothing, since a present key would fail
        // here even with the right content.
        EXPECT_FALSE(defaults.isPresent(priorityKey));
    } else {
        EXPECT_EQ(*model->capture().microphoneOrder, GetParam().expectedOrder);
        EXPECT_EQ(stored(), GetParam().expectedOrder);
    }
}

// In upExchangesNotRotates, usb-a goes from index 2 to 0 and the built-in microphone takes index
// 2; a rotation would have left usb-b last. Both huge offsets are held to the ends and so give the
// same exchange. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MoveMicrophone,
    testing::Values(MoveCase { "firstUp", builtInUID, -1, {} }, MoveCase { "lastDown", "usb-a", 1, {} },
        MoveCase { "zero", "usb-b", 0, {} }, MoveCase { "unknown", "usb-z", 1, {} },
        MoveCase { "down", builtInUID, 1, { "usb-b", builtInUID, "usb-a" } },
        MoveCase { "upExchangesNotRotates", "usb-a", -2, { "usb-a", "usb-b", builtInUID } },
        MoveCase { "hugeDown", builtInUID, std::numeric_limits<std::int64_t>::max(), { "usb-a", "usb-b", builtInUID } },
        MoveCase { "hugeUp", "usb-a", std::numeric_limits<std::int64_t>::min(), { "usb-a", "usb-b", builtInUID } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MicrophonesTest, TheSystemRecognizerRunsOnTheGivenFrameworkAndAFailedStartReleasesTheSharedCapture)
{
    auto const model = makeModel();
    EXPECT_EQ(speech->recognizersMade(), 0) << "construction loads no recogniser";

    // The shared capture is started directly first, so that finding it stopped at the end can only
    // come from the refused recogniser start.
    model->capture().dictationAudioSession.start({}, {}, [](DictationAudioFrame const&) {});
    ASSERT_TRUE(model->capture().dictationAudioSession.isRunning());

    // The scripted framework knows no locale, so the start is refused.
    EXPECT_THROW(model->capture().recognizer.start(
                     "fr-FR", {}, [](std::string const&) {}, [](RecognitionOutcome) {}),
        SpeechRecognitionError);
    // The recogniser is made on the first start, before the locale is refused, and not when the
    // model is built.
    EXPECT_EQ(speech->recognizersMade(), 1);
    EXPECT_FALSE(model->capture().dictationAudioSession.isRunning());
}

} // namespace
} // namespace lumora
