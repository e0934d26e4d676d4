/*
 * Checks which values a new model starts with, how it reads stored settings, and what its setters
 * write back and announce. Settings are read while the model is constructed, so a test first fills
 * the in-memory defaults and then calls makeModel(). Unusable stored values fall back to the
 * initial ones without being rewritten at that point. Later changes go through setters or
 * observable properties, whose observers clear messages, count requests and signal the listeners.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

class ModelFixture : public testing::Test {
protected:
    // The library store is null, so these tests run on the defaults alone. trusted is captured by
    // value because the model keeps calling conditions of its own after this function has
    // returned.
    std::unique_ptr<LumoraModel> makeModel(bool trusted = false)
    {
        return std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [trusted] { return trusted; } }, nullptr, nullptr,
            LocalUsageStore(defaults), nullptr);
    }

    // The executor is built on the clock, so the clock must be declared first. Models are locals
    // of the tests and are therefore gone before these members are destroyed.
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
};

TEST_F(ModelFixture, EmptyDefaultsGiveTheInitialValues)
{
    auto const model = makeModel();
    EXPECT_EQ(*model->appearanceMode, AppearanceMode::dark);
    EXPECT_EQ(*model->dictationOverlayStyle, DictationOverlayStyle::classic);
    EXPECT_TRUE(*model->dictationSoundsEnabled);
    EXPECT_FALSE(*model->mouseTriggerEnabled);
    EXPECT_EQ(*model->mouseTriggerButton, 2);
    EXPECT_FALSE(*model->onboarding().hasCompletedOnboarding);
    EXPECT_EQ(*model->onboarding().onboardingStep, OnboardingStep::promise);
    EXPECT_FALSE(model->onboarding().onboardingTrialTranscript->has_value());
    // at() throws for a missing key, so this also requires the map to hold an entry for every
    // category.
    for (auto category : allNotificationCategories()) {
        EXPECT_FALSE(model->notificationCategoriesEnabled->at(category)) << rawValue(category);
    }
    EXPECT_EQ(*model->selectedSection, Section::home);
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus {});
    EXPECT_TRUE(*model->account().isRestoringSession);
    EXPECT_EQ(*model->library().languageMode, LanguageMode::automatic);
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::english);
    EXPECT_EQ(*model->account().teamPolicy, TeamPolicy {});
    EXPECT_EQ(*model->account().invitationRole, "member");
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_EQ(model->account().syncEngine.state.get(), SyncEngine::State::idle);
    EXPECT_FALSE(*model->onboarding().accessibilityGranted);
    EXPECT_TRUE(model->defaults().lookup("orvalin.appearance") == std::nullopt); // construction writes nothing
}

// The settings differ in type, so each case brings its own check in place of an expected value.
struct StoredCase {
    char const* name;
    char const* key;
    DefaultsValue value;
    std::function<void(LumoraModel const&)> check;
};

class StoredSettings : public ModelFixture, public testing::WithParamInterface<StoredCase> { };

TEST_P(StoredSettings, AreReadAtConstruction)
{
    defaults.set(GetParam().key, GetParam().value);
    // The temporary model lives until the end of the whole statement, so the check can safely use
    // the reference it receives.
    GetParam().check(*makeModel());
}

// Returns a check for the table below; expected is copied into it because the check runs long
// after this call has ended.
auto mouseButton(std::int64_t expected)
{
    return [expected](LumoraModel const& model) { EXPECT_EQ(*model.mouseTriggerButton, expected); };
}

// Buttons below 2 are replaced by 2, so 0, 1 and -4 all give 2, while 40 is kept as it is on
// reading. A value of the wrong type, such as the text "no" for the sounds switch, counts as
// absent and leaves the initial true. Unknown names for the step or the overlay do the same,
// whereas the older name "Jour" is still understood as the light appearance.
INSTANTIATE_TEST_SUITE_P(Cases, StoredSettings,
    testing::Values(StoredCase { "button0", "orvalin.mouse-trigger.button", 0, mouseButton(2) },
        StoredCase { "button1", "orvalin.mouse-trigger.button", 1, mouseButton(2) },
        StoredCase { "buttonNegative", "orvalin.mouse-trigger.button", -4, mouseButton(2) },
        StoredCase { "button3", "orvalin.mouse-trigger.button", 3, mouseButton(3) },
        StoredCase { "button40", "orvalin.mouse-trigger.button", 40, mouseButton(40) },
        StoredCase { "soundsOff", "orvalin.sounds.enabled", false,
            [](LumoraModel const& m) { EXPECT_FALSE(*m.dictationSoundsEnabled); } },
        StoredCase { "soundsText", "orvalin.sounds.enabled", "no",
            [](LumoraModel const& m) { EXPECT_TRUE(*m.dictationSoundsEnabled); } },
        StoredCase { "stepUnknown", "orvalin.onboarding.step", "welcome",
            [](LumoraModel const& m) { EXPECT_EQ(*m.onboarding().onboardingStep, OnboardingStep::promise); } },
        StoredCase { "stepKnown", "orvalin.onboarding.step", "localModel",
            [](LumoraModel const& m) { EXPECT_EQ(*m.onboarding().onboardingStep, OnboardingStep::localModel); } },
        StoredCase { "appearanceLegacy", "orvalin.appearance", "Jour",
            [](LumoraModel const& m) { EXPECT_EQ(*m.appearanceMode, AppearanceMode::light); } },
        StoredCase { "appearanceEmpty", "orvalin.appearance", "",
            [](LumoraModel const& m) { EXPECT_EQ(*m.appearanceMode, AppearanceMode::dark); } },
        StoredCase { "overlay", "orvalin.overlay-style", "halo",
            [](LumoraModel const& m) { EXPECT_EQ(*m.dictationOverlayStyle, DictationOverlayStyle::halo); } },
        StoredCase { "overlayUnknown", "orvalin.overlay-style", "fancy",
            [](LumoraModel const& m) { EXPECT_EQ(*m.dictationOverlayStyle, DictationOverlayStyle::classic); } },
        StoredCase { "onboardingDone", "lumora.onboarding-complete", true,
            [](LumoraModel const& m) { EXPECT_TRUE(*m.onboarding().hasCompletedOnboarding); } },
        StoredCase { "trial", "orvalin.onboarding.trial-transcript", "essai",
            [](LumoraModel const& m) { EXPECT_EQ(*m.onboarding().onboardingTrialTranscript, "essai"); } },
        StoredCase { "legacyNotifications", "orvalin.dictation-notifications.enabled", true,
            [](LumoraModel const& m) {
                // The older single switch turns on dictation failures and crash recovery; the team
                // digest is not covered by it and stays off.
                auto const& enabled = *m.notificationCategoriesEnabled;
                EXPECT_TRUE(enabled.at(NotificationCategory::dictationFailure));
                EXPECT_TRUE(enabled.at(NotificationCategory::crashRecovery));
                EXPECT_FALSE(enabled.at(NotificationCategory::teamDigest));
            } }),
    [](auto const& info) { return info.param.name; });

// Crash recovery has its own stored value, false, which beats the older switch. Dictation failure
// has none and so follows the older switch to true, and syncFinished is on through its own key.
TEST_F(ModelFixture, OwnNotificationSwitchWinsOverTheOlderOne)
{
    defaults.set("orvalin.dictation-notifications.enabled", true);
    defaults.set("orvalin.notifications.crashRecovery.enabled", false);
    defaults.set("orvalin.notifications.syncFinished.enabled", true);
    auto const model = makeModel();
    auto const& enabled = *model->notificationCategoriesEnabled;
    EXPECT_TRUE(enabled.at(NotificationCategory::dictationFailure));
    EXPECT_FALSE(enabled.at(NotificationCategory::crashRecovery));
    EXPECT_TRUE(enabled.at(NotificationCategory::syncFinished));
}

// The trust function is consulted during construction; no later refresh is needed for the
// onboarding state to show it.
TEST_F(ModelFixture, TrustedProcessIsAnnouncedAtConstruction)
{
    EXPECT_TRUE(*makeModel(true)->onboarding().accessibilityGranted);
}

TEST_F(ModelFixture, SettersStoreAndNotify)
{
    defaults.set("orvalin.mouse-trigger.button", 40);
    defaults.set("orvalin.appearance", "Sombre");
    auto const model = makeModel();
    int changes = 0;
    auto connection = model->objectChanged().connect([&] { ++changes; });

    // Reading kept the stored 40, but applying the settings limits it to 31, both in the property
    // and in the defaults. The enabled switch is written along with it, although it was not stored
    // before.
    model->applyMouseTriggerSettings();
    EXPECT_EQ(*model->mouseTriggerButton, 31);
    EXPECT_EQ(defaults.integerForKey("orvalin.mouse-trigger.button"), 31);
    EXPECT_EQ(defaults.boolForKey("orvalin.mouse-trigger.enabled"), false);

    EXPECT_EQ(defaults.stringForKey("orvalin.appearance"), "Sombre"); // rewritten only on change
    // The setter writes the current spelling, "dark", over the French one that construction left
    // alone.
    model->setAppearanceMode(AppearanceMode::dark);
    EXPECT_EQ(defaults.stringForKey("orvalin.appearance"), "dark");

    std::vector<LanguageMode> languages;
    auto languageConnection
        = model->library().languageMode.changed().connect([&](LanguageMode m) { languages.push_back(m); });
    model->library().setLanguageMode(LanguageMode::german);
    // Setting the same language again must not notify, so the list below holds a single entry.
    model->library().setLanguageMode(LanguageMode::german);
    EXPECT_EQ(languages, std::vector { LanguageMode::german });
    EXPECT_GE(changes, 2);
}

// The count rises when settings is entered and not when it is left: it is 1 after the first visit,
// still 1 back at home, and 2 after the second visit.
TEST_F(ModelFixture, ChangingSectionClearsTheMessageAndCountsSettingsRequests)
{
    auto const model = makeModel();
    model->operationMessage = std::string("Snippet ajouté.");
    model->selectedSection = Section::settings;
    EXPECT_FALSE(model->operationMessage->has_value());
    EXPECT_EQ(*model->settingsOpenRequests, 1);
    model->selectedSection = Section::home;
    model->selectedSection = Section::settings;
    EXPECT_EQ(*model->settingsOpenRequests, 2);
}

// A setter called from another thread must throw std::logic_error before it changes anything, so
// the language is still automatic afterwards.
TEST_F(ModelFixture, MutatorsRefuseToRunOffTheMainActor)
{
    auto const model = makeModel();
    std::exception_ptr failure;
    // The exception is caught inside the thread, because one that escapes a thread function ends
    // the process. It is carried out through failure, and join() makes sure it is stored before it
    // is read.
    std::thread([&] {
        try {
            model->library().setLanguageMode(LanguageMode::french);
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    EXPECT_THROW(std::rethrow_exception(failure), std::logic_error);
    EXPECT_EQ(*model->library().languageMode, LanguageMode::automatic);
}

} // namespace
} // namespace lumora
