/*
 * Checks which speech recogniser a model chooses and what happens when that one cannot serve.
 * RoutingModelTest builds a model over scripted speech, in-memory audio and in-memory settings; a
 * test then sets engine flags, consent and preference, and reads the decision and the matching
 * recogniser. A table covers the combinations, and separate tests cover refusals to start, the
 * backend address, the recognition language and the search for engine files. Model and tests share
 * the fixture's defaults and executor, so a changed setting shows in the next decision and
 * asynchronous refreshes finish only when the executor is driven.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/LumoraModel.hpp"
#include "dictation/ConfiguredCloudService.hpp"
#include "dictation/EngineState.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/speech/ScriptedModernSpeechFramework.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;
using Pref = ASRProviderPreference;

// Does not derive from a gtest class, so that it can be combined with TestWithParam for the table
// and with Test for the rest without inheriting testing::Test twice.
class RoutingModelTest {
protected:
    // A null modern speech framework is how the model sees an older system. The language is fixed
    // to French because the tests register Apple's support for "fr-FR".
    std::unique_ptr<LumoraModel> makeModel(bool newerSpeechInterface)
    {
        AudioPlatform platform { hardware, hardware, [] { return nullptr; }, speech,
            newerSpeechInterface ? modern : nullptr };
        auto model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr, nullptr,
            LocalUsageStore(defaults), nullptr);
        model->library().languageMode = LanguageMode::french;
        return model;
    }

    // The model is given defaults and executor from here, so it must not outlive the fixture; the
    // tests keep it in a local variable. clock precedes executor because the executor is built on
    // it.
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speech = std::make_shared<speech::ScriptedSpeechFramework>();
    std::shared_ptr<speech::ScriptedModernSpeechFramework> modern
        = std::make_shared<speech::ScriptedModernSpeechFramework>();
};

// One row of the table: the system, the user's choices and the engines present, then the decision
// expected from them. The name becomes part of the test name, so it must be unique and limited to
// letters and digits.
struct DecisionCase {
    char const* name;
    bool newerSystem;
    Pref preference;
    bool consent;
    bool parakeet;
    bool whisper;
    LocalWhisperModelVariant variant;
    bool assets;
    bool appleSupportsLanguage;
    ASRRoutingDecision expected;
    // Names the recogniser separately because one provider can lead to two: appleSpeech gives
    // "modernAppleSpeech" in the rows with a newer system and its assets, and "appleSpeech"
    // otherwise.
    char const* recognizer; // identifier of the recogniser chosen; empty when none can serve
    // Last and with a default, so the rows that have a service can leave it out.
    bool cloudService = true; // a cloud transcription service can be reached
};

class RoutingDecisionTest : public RoutingModelTest, public testing::TestWithParam<DecisionCase> { };

TEST_P(RoutingDecisionTest, ChoosesTheEngineAndItsRecognizer)
{
    auto const& row = GetParam();
    // Registers the language support before the model exists, so the model cannot meet a framework
    // without it.
    speech->setLocale("fr-FR", { true, row.appleSupportsLanguage });
    auto const model = makeModel(row.newerSystem);
    if (row.cloudService) {
        test::configureCloudService(*model);
    }
    // These flags are written directly, so the decision depends on the row and not on engine files
    // found on the machine.
    model->engines().asrProviderPreference = row.preference;
    model->engines().cloudTranscriptionConsent = row.consent;
    model->engines().localParakeetAvailable = row.parakeet;
    model->engines().localWhisperAvailable = row.whisper;
    model->engines().localWhisperModelVariant = row.variant;
    model->engines().modernSpeechAssetsReady = row.assets;

    // The second part of the decision asks for consent. In the table it is true just where nothing
    // can serve, consent is missing, a cloud service is reachable and the preference is not
    // localOnly.
    EXPECT_EQ(model->engines().asrRoutingDecision(), row.expected)
        << rawValue(model->engines().asrRoutingDecision().provider) << " consent "
        << model->engines().asrRoutingDecision().requiresCloudConsent;
    // Tests the first character: an empty string, not a null pointer, marks a row without a
    // recogniser.
    if (*row.recognizer) {
        EXPECT_EQ(model->engines().recognizerForCurrentRoute().identifier(), row.recognizer);
    } else {
        // The type of the exception follows the preference. With cloudOnly the cloud reports that
        // it is unavailable; with the other preferences the error is Whisper's notInstalled, even
        // when Whisper was not the engine asked for by name.
        try {
            model->engines().recognizerForCurrentRoute();
            FAIL() << "a recogniser was given for an unavailable route";
        } catch (LocalWhisperError const& error) {
            EXPECT_NE(row.preference, Pref::cloudOnly);
            EXPECT_EQ(error.kind(), LocalWhisperError::Kind::notInstalled);
        } catch (CloudSpeechRecognitionError const& error) {
            EXPECT_EQ(row.preference, Pref::cloudOnly) << "only the cloud was asked for";
            EXPECT_EQ(error.kind(), CloudSpeechRecognitionError::Kind::unavailable);
        }
    }
}

// The variant matters when Parakeet is present too: with both installed and no system assets,
// accurate Whisper is chosen before Parakeet, while balanced Whisper gives way to it.
constexpr auto balanced = LocalWhisperModelVariant::balanced;
constexpr auto accurate = LocalWhisperModelVariant::accurate;

// In the column line P is Parakeet, W Whisper, S the system assets and A Apple's support for the
// language. Take NewerSystemWhisperWithAssetsGoesToTheSystem: automatic without consent rules out
// the cloud, Parakeet is absent, and balanced Whisper gives way to the installed assets, so the
// modern recogniser is chosen even though A is false. With S false the next row falls back to
// Whisper. cloudOnly never falls back: without consent it is unavailable although both local
// engines are there.
INSTANTIATE_TEST_SUITE_P(Table, RoutingDecisionTest,
    testing::Values(
        // name, newer, preference, consent, P, W, variant, S, A, decision, recogniser
        DecisionCase { "AutomaticWithConsentPrefersTheCloud", true, Pref::automatic, true, true, false, balanced, false,
            true, { Provider::cloudStreaming, false }, "cloudStreaming" },
        DecisionCase { "AutomaticNothingLocalAppleSupports", true, Pref::automatic, false, false, false, balanced,
            false, true, { Provider::appleSpeech, false }, "appleSpeech" },
        DecisionCase { "AutomaticNothingLocalAppleUnsupported", true, Pref::automatic, false, false, false, balanced,
            false, false, { Provider::unavailable, true }, "" },
        DecisionCase { "LocalOnlyWithConsentAndNothingLocal", true, Pref::localOnly, true, false, false, balanced,
            false, false, { Provider::unavailable, false }, "" },
        DecisionCase { "LocalOnlyAccurateWhisperBeatsParakeet", true, Pref::localOnly, true, true, true, accurate,
            false, true, { Provider::localWhisper, false }, "localWhisper" },
        DecisionCase { "LocalOnlyBalancedWhisperYieldsToParakeet", true, Pref::localOnly, true, true, true, balanced,
            false, true, { Provider::localParakeet, false }, "localParakeet" },
        DecisionCase { "NewerSystemAssetsOnlyUseTheNewerRecognizer", true, Pref::automatic, false, false, false,
            balanced, true, false, { Provider::appleSpeech, false }, "modernAppleSpeech" },
        DecisionCase { "NewerSystemWhisperWithAssetsGoesToTheSystem", true, Pref::automatic, false, false, true,
            balanced, true, false, { Provider::appleSpeech, false }, "modernAppleSpeech" },
        DecisionCase { "NewerSystemWhisperWithoutAssets", true, Pref::automatic, false, false, true, balanced, false,
            false, { Provider::localWhisper, false }, "localWhisper" },
        DecisionCase { "NewerSystemParakeetBeatsAssets", true, Pref::automatic, false, true, false, balanced, true,
            false, { Provider::localParakeet, false }, "localParakeet" },
        DecisionCase { "OlderSystemIgnoresAssets", false, Pref::automatic, false, false, false, balanced, true, true,
            { Provider::appleSpeech, false }, "appleSpeech" },
        DecisionCase { "OlderSystemAssetsWithoutAppleSupport", false, Pref::automatic, false, false, false, balanced,
            true, false, { Provider::unavailable, true }, "" },
        DecisionCase { "OlderSystemWhisperOnly", false, Pref::localOnly, false, false, true, balanced, true, true,
            { Provider::localWhisper, false }, "localWhisper" },
        DecisionCase { "OlderSystemParakeetOverBalancedWhisper", false, Pref::automatic, false, true, true, balanced,
            false, true, { Provider::localParakeet, false }, "localParakeet" },
        DecisionCase { "CloudOnlyWithConsent", false, Pref::cloudOnly, true, false, false, balanced, false, false,
            { Provider::cloudStreaming, false }, "cloudStreaming" },
        DecisionCase { "CloudOnlyWithoutConsentIgnoresLocalEngines", false, Pref::cloudOnly, false, true, true,
            balanced, true, true, { Provider::unavailable, true }, "" },
        // Without a cloud service: automatic routing never chooses it, and no consent is asked for it.
        DecisionCase { "NoCloudServiceAutomaticWithConsentTakesTheSystemRecognizer", false, Pref::automatic, true,
            false, false, balanced, false, true, { Provider::appleSpeech, false }, "appleSpeech", false },
        DecisionCase { "NoCloudServiceAutomaticWithConsentTakesParakeet", true, Pref::automatic, true, true, false,
            balanced, false, false, { Provider::localParakeet, false }, "localParakeet", false },
        DecisionCase { "NoCloudServiceNothingLocalAsksNoConsent", false, Pref::automatic, false, false, false, balanced,
            false, false, { Provider::unavailable, false }, "", false },
        DecisionCase { "NoCloudServiceCloudOnlyAsksNoConsent", false, Pref::cloudOnly, false, true, true, balanced,
            false, true, { Provider::unavailable, false }, "", false },
        DecisionCase { "NoCloudServiceCloudOnlyWithConsentStillGoesToTheCloud", false, Pref::cloudOnly, true, false,
            false, balanced, false, true, { Provider::cloudStreaming, false }, "cloudStreaming", false }),
    [](auto const& info) { return std::string(info.param.name); });

class RoutingTest : public RoutingModelTest, public testing::Test { };

// The model has no cloud service configured. Each start must throw its own error type; a start
// that returns reaches FAIL and ends the test, and an exception of another type is not caught here
// and fails it too.
TEST_F(RoutingTest, EachRecognizerRefusesToStartWithItsOwnError)
{
    auto const model = makeModel(false);
    // Callbacks that do nothing: a refusal arrives as an exception from start, not through them.
    auto const noText = [](std::string const&) {};
    auto const noEnd = [](RecognitionOutcome) {};
    try {
        model->engines().parakeetRecognizer.start("fr-FR", {}, noText, noEnd);
        FAIL() << "Parakeet started";
    } catch (ParakeetError const& error) {
        EXPECT_EQ(error.kind(), ParakeetError::Kind::notInstalled);
        EXPECT_STREQ(error.what(), "Téléchargez d’abord le moteur Parakeet local (Réglages → Dictée).");
    }
    try {
        model->engines().localWhisperRecognizer.start("fr-FR", {}, noText, noEnd);
        FAIL() << "Whisper started";
    } catch (LocalWhisperError const& error) {
        EXPECT_EQ(error.kind(), LocalWhisperError::Kind::notInstalled);
    }
    try {
        model->engines().cloudRecognizer.start("fr-FR", {}, noText, noEnd);
        FAIL() << "the cloud started";
    } catch (CloudSpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), CloudSpeechRecognitionError::Kind::unavailable);
    }
    // Asking for the engine after the refused start shows that the attempt did not leave it marked
    // as ready.
    EXPECT_FALSE(model->engines().parakeetRecognizer.engine().isReady());
    EXPECT_EQ(model->engines().cloudRecognizer.requiredAudioFormats(),
        DictationAudioFormats { DictationAudioFormat::pcm24k });
}

// The cloud counts as a service only while the settings name a backend address the grant request would accept.
TEST_F(RoutingTest, TheCloudServiceFollowsTheBackendAddress)
{
    auto const model = makeModel(false);
    // Apple's support gives automatic routing somewhere to go, so losing the cloud shows as
    // appleSpeech and not as unavailable.
    speech->setLocale("fr-FR", { true, true });
    model->engines().asrProviderPreference = Pref::automatic;
    model->engines().cloudTranscriptionConsent = true;
    test::configureCloudService(*model);
    EXPECT_EQ(model->engines().asrRoutingDecision().provider, Provider::cloudStreaming);
    // Each address breaks one condition: plain http, an explicit port, and another host. The
    // decision is read right after the setting changes, with no refresh in between, so the address
    // must be looked up at decision time.
    for (auto const* refused :
        { "http://api.orvalin.test", "https://api.orvalin.test:8443", "https://elsewhere.test" }) {
        defaults.set("lumora.backend-url", std::string(refused));
        EXPECT_EQ(model->engines().asrRoutingDecision().provider, Provider::appleSpeech) << refused;
    }
    defaults.remove("lumora.backend-url");
    EXPECT_EQ(model->engines().asrRoutingDecision().provider, Provider::appleSpeech) << "no address";
}

TEST_F(RoutingTest, RecognitionLanguageIsTheDetectedOneOnlyInDetectMode)
{
    auto const model = makeModel(false);
    model->library().languageMode = LanguageMode::detect;
    // "auto" stands for a missing report. The check is for presence and not for content, which is
    // why the empty string further down comes back as it is and does not turn into "auto" again.
    EXPECT_EQ(model->engines().recognitionLanguageIdentifier(), "auto") << "before any report";
    model->library().detectedLanguage = std::string("de");
    EXPECT_EQ(model->engines().recognitionLanguageIdentifier(), "de");
    model->library().detectedLanguage = std::string();
    EXPECT_EQ(model->engines().recognitionLanguageIdentifier(), "") << "any reported value counts, even an empty one";
    // With a fixed language the detected value is ignored, even though "de" is still stored.
    model->library().languageMode = LanguageMode::french;
    model->library().detectedLanguage = std::string("de");
    EXPECT_EQ(model->engines().recognitionLanguageIdentifier(), "fr-FR");
}

// Points the engine's data folder at a temporary one while it lives.
class ScopedDataHome {
public:
    // Copies the old value before replacing it, because the pointer from getenv need not stay
    // valid after setenv.
    explicit ScopedDataHome(std::filesystem::path const& path)
    {
        if (auto const* value = std::getenv("XDG_DATA_HOME")) {
            saved_ = value;
        }
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    // Removes the variable when there was none before, since an empty value is not the same as an
    // absent one.
    ~ScopedDataHome() { saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }

private:
    // Empty when the variable was not set at construction.
    std::optional<std::string> saved_;
};

TEST_F(RoutingTest, RefreshWritesBothFlagsEveryTimeAndFindsParakeetFromItsFiles)
{
    // The folder is declared before the override, so on the way out the environment is restored
    // first and the folder is deleted after that.
    test::TemporaryFolder data { "lumora-routing" };
    ScopedDataHome const home(data.path());
    auto const model = makeModel(false);
    // These lists record announcements and not just changes: a refresh that writes the same value
    // again must add another entry.
    std::vector<bool> parakeet;
    std::vector<bool> whisper;
    auto const p = model->engines().localParakeetAvailable.changed().connect([&](bool on) { parakeet.push_back(on); });
    auto const w = model->engines().localWhisperAvailable.changed().connect([&](bool on) { whisper.push_back(on); });

    // The refresh finishes asynchronously. syncWait drives the executor until it is done; checking
    // the lists without it could come too early.
    model->engines().refreshLocalEngineAvailability();
    syncWait(executor, model->engines().localEngineAvailabilityRefreshed());
    EXPECT_EQ(parakeet, std::vector<bool> { false }) << "announced although unchanged";
    EXPECT_EQ(whisper, std::vector<bool> { false });

    // Asked for after the override is in place, so the files land in the temporary folder and not
    // in the user's own models.
    auto const folder = velquor::MLModelConfigurationUtils::defaultModelsDirectory(velquor::Repo::parakeetV3);
    // Three of the four compiled models and the vocabulary. Empty folders are enough, because the
    // search goes by presence and loads nothing.
    for (auto const* compiled : { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc" }) {
        std::filesystem::create_directories(folder / compiled);
    }
    std::ofstream(folder / "parakeet_vocab.json") << "[]";
    // This variant needs no wait, and it concerns Parakeet alone. It announces false once more,
    // which explains the counts below: three entries for Parakeet and two for Whisper.
    model->engines().refreshParakeetAvailability();
    EXPECT_FALSE(*model->engines().localParakeetAvailable) << "the joint model is still missing";

    // Adds the last missing piece, so the next refresh is the first to report true.
    std::filesystem::create_directories(folder / "JointDecisionv3.mlmodelc");
    model->engines().refreshLocalEngineAvailability();
    syncWait(executor, model->engines().localEngineAvailabilityRefreshed());
    EXPECT_EQ(parakeet, (std::vector<bool> { false, false, true }));
    EXPECT_EQ(whisper, (std::vector<bool> { false, false }));
    // This test has not set consent, so the model starts with it given. With a service configured
    // the cloud therefore comes before the Parakeet engine just found, until consent is withdrawn
    // below.
    test::configureCloudService(*model); // a cloud service to route to
    EXPECT_EQ(model->engines().asrRoutingDecision(), (ASRRoutingDecision { Provider::cloudStreaming, false }))
        << "consent still makes the cloud the first choice";
    model->engines().cloudTranscriptionConsent = false;
    EXPECT_EQ(model->engines().asrRoutingDecision(), (ASRRoutingDecision { Provider::localParakeet, false }));
}

} // namespace
} // namespace lumora
