/*
 * Constructs the model and holds the operations that change its general settings. Construction
 * builds the topics, loads the saved settings into published properties and then connects the
 * observer that reacts to section changes. The setters here update the property and write the same
 * value to the user defaults, from which the next construction reads it. Two topic methods are
 * also defined here because they work together: a language change starts a new check of the speech
 * assets, whose answer arrives later from a task.
 */
#include "app/LumoraModel.hpp"

#include <algorithm>

#include "account/AccountState.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "files/FileTranscriptionState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/RepeatingTimer.hpp"
#include "sync/PersonalSyncState.hpp"
#include "system/CommandModeEscapeMonitor.hpp"
#include "system/MouseDictationTrigger.hpp"

namespace lumora {
namespace {

// These strings are the names under which settings are already stored; changing one makes the
// saved value unreachable and brings back its default.
constexpr char const* appearanceKey = "orvalin.appearance";
constexpr char const* soundsKey = "orvalin.sounds.enabled";
constexpr char const* mouseEnabledKey = "orvalin.mouse-trigger.enabled";
constexpr char const* mouseButtonKey = "orvalin.mouse-trigger.button";

// Extra mouse buttons start at 3; anything lower (or nothing stored) means the default button 2.
std::int64_t storedMouseButton(UserDefaults const& defaults)
{
    // For example, a stored 5 stays 5, while 1 or nothing gives 2. There is no upper limit here: a
    // stored 40 is kept until `applyMouseTriggerSettings` brings it down to 31.
    auto const stored = defaults.integerForKey(mouseButtonKey).value_or(0);
    return stored >= 3 ? stored : 2;
}

// One refresh of the modern speech assets flag: the framework is kept alive by the task, the model is not.
Task<void> publishModernSpeechAssets(std::weak_ptr<LumoraModel*> weakModel,
    std::shared_ptr<speech::ModernSpeechFramework> framework, std::string localeIdentifier)
{
    // The framework and the locale are taken by value because this coroutine outlives the call
    // that starts it.
    bool const ready
        = co_await ModernAppleSpeechRecognizer::assetsInstalled(framework.get(), std::move(localeIdentifier));
    // Locked only after the wait, during which the model may have gone; the answer is then
    // dropped.
    if (auto const model = weakModel.lock()) {
        (*model)->engines().modernSpeechAssetsReady = ready;
    }
}

} // namespace

// Members are initialised in the header's order, not this list's, so the topics are built before
// `mainExecutor_` and `defaults_` are bound. A topic's constructor must not use those through the
// model; the engines and the capture are handed the executor directly.
LumoraModel::LumoraModel(Services services, std::shared_ptr<LocalLibraryStore> libraryStore,
    std::shared_ptr<MeetingStore> meetingStore, LocalUsageStore usageStore,
    std::shared_ptr<DictationAudioStore> dictationAudioStore)
    : engines_(std::make_unique<EngineState>(*this, services.mainExecutor))
    , dictation_(std::make_unique<DictationState>(*this))
    , insertion_(std::make_unique<InsertionState>(*this))
    , library_(std::make_unique<LibraryState>(*this, std::move(libraryStore), std::move(dictationAudioStore)))
    , personalSync_(std::make_unique<PersonalSyncState>(*this))
    , account_(std::make_unique<AccountState>(*this))
    , onboarding_(std::make_unique<OnboardingState>(*this))
    , capture_(std::make_unique<CaptureState>(*this, std::move(services.audio), services.mainExecutor))
    , fileTranscription_(std::make_unique<FileTranscriptionState>(*this))
    , accessibilityTrustProvider(std::move(services.accessibilityTrustProvider))
    , meetingStore(std::move(meetingStore))
    , usageStore(std::move(usageStore))
    , personalSyncStateStore(services.defaults)
    , defaults_(services.defaults)
    , mainExecutor_(services.mainExecutor)
    , pasteboard_(services.pasteboard)
    , filePanels_(services.filePanels)
    , shortcutManager_(services.shortcutManager)
{
    mainExecutor_.assertCurrent();
    auto const& defaults = defaults_;

    // The saved settings. Nobody observes the model yet, so these are initial values, not changes.
    notificationCategoriesEnabled = enabledMap(defaults);
    // Kept in a local because the string view on the next line points into it.
    auto const appearance = defaults.stringForKey(appearanceKey);
    appearanceMode = appearanceModeFromStored(appearance ? std::optional<std::string_view>(*appearance) : std::nullopt);
    dictationOverlayStyle = loadDictationOverlayStyle(defaults);
    // Another kind of value under the key counts as nothing stored: sounds stay on.
    dictationSoundsEnabled = defaults.boolForKey(soundsKey).value_or(true);
    mouseTriggerEnabled = defaults.boolForKey(mouseEnabledKey).value_or(false);
    mouseTriggerButton = storedMouseButton(defaults);
    onboarding().hasCompletedOnboarding = defaults.boolForKey(onboardingCompleteKey).value_or(false);
    // A missing step and a raw value that no longer names a step both start at `promise`.
    auto const step = defaults.stringForKey(onboardingStepKey);
    onboarding().onboardingStep
        = step ? onboardingStepFromRaw(*step).value_or(OnboardingStep::promise) : OnboardingStep::promise;
    onboarding().onboardingTrialTranscript = defaults.stringForKey(onboardingTrialKey);

    // Runs on a change of section, whoever makes it, so code that assigns `selectedSection`
    // directly gets the same clearing and counting as `selectSection`.
    sectionObserver_ = selectedSection.changed().connect([this](Section const& section) {
        operationMessage = std::nullopt;
        if (section == Section::settings) {
            settingsOpenRequests = *settingsOpenRequests + 1;
        }
    });

    // The first change the model announces: the Accessibility trust of this moment.
    if (accessibilityTrustProvider) {
        onboarding().accessibilityGranted = accessibilityTrustProvider();
    }
}

// Defined here, where the topic classes are complete; the header only declares them, and their
// unique pointers could not be destroyed there.
LumoraModel::~LumoraModel() = default;

void LumoraModel::selectSection(Section section)
{
    mainExecutor().assertCurrent();
    // The observer handles changes, so choosing the shown section again is handled here. With
    // settings already shown, a count of 1 becomes 2 and the operation message stays.
    if (*selectedSection == section) {
        if (section == Section::settings)
            settingsOpenRequests = *settingsOpenRequests + 1;
        return;
    }
    selectedSection = section; // the observer clears the message and counts settings
}

// Without a framework the flag is false at once; with one it keeps its previous value until the
// task answers.
void EngineState::refreshModernSpeechAssets()
{
    model_.mainExecutor().assertCurrent();
    auto framework = model_.capture().audioPlatform.modernSpeechFramework;
    if (!framework) {
        modernSpeechAssetsReady = false;
        return;
    }
    // Drops the handles of finished checks so that the list does not grow with each refresh;
    // running ones are kept.
    std::erase_if(modernSpeechAssetsRefreshes_, [](TaskHandle const& refresh) { return refresh.isDone(); });
    // The locale is fixed when the task starts, so a later language change needs a check of its
    // own.
    modernSpeechAssetsRefreshes_.push_back(spawn(model_.mainExecutor(),
        publishModernSpeechAssets(
            modernSpeechSelf_, std::move(framework), localeIdentifier(*model_.library().languageMode))));
}

void LibraryState::setLanguageMode(LanguageMode mode)
{
    model_.mainExecutor().assertCurrent();
    if (*languageMode == mode) {
        return;
    }
    // Set before the refresh, which reads the language from this property.
    languageMode = mode;
    model_.engines().refreshModernSpeechAssets();
}

void LumoraModel::setAppearanceMode(AppearanceMode mode)
{
    mainExecutor_.assertCurrent();
    // The property changes first, so an error thrown by the write reaches the caller with the new
    // appearance already showing.
    appearanceMode = mode;
    defaults_.set(appearanceKey, std::string(rawValue(mode)));
}

void LumoraModel::applyMouseTriggerSettings()
{
    mainExecutor_.assertCurrent();
    // For example, 1 becomes 2 and 40 becomes 31. Clamping comes first so that the trigger and the
    // stored setting get the same number, which also fits the cast to int.
    mouseTriggerButton = std::clamp<std::int64_t>(*mouseTriggerButton, 2, 31);
    // Null in a model without a desktop; the settings are still stored.
    if (mouseTrigger) {
        mouseTrigger->configure(*mouseTriggerEnabled, int(*mouseTriggerButton));
    }
    // Runs as the desktop is attached, before the start-up sequence: a settings file that cannot be written must
    // not stop the application.
    try {
        // Written after the trigger is configured, so the settings apply to this run even when
        // they cannot be saved. If the first write throws, the second is skipped.
        defaults_.set(mouseEnabledKey, *mouseTriggerEnabled);
        defaults_.set(mouseButtonKey, *mouseTriggerButton);
    } catch (DefaultsError const& error) {
        reportSettingsNotSaved(error);
    }
}

} // namespace lumora
