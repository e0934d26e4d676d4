#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Views.hpp"
#include "teams/TeamPolicy.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGeneralTab.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"

#include "ui/settings/SettingsFixture.hpp"

// The general tab: spoken language, dictation shortcut, microphone, engine, automatic insertion, appearance and
// opening at login, each bound to the model or to the tab's automation objects.

namespace lumora::test {
namespace {

using LoginStatus = loginitem::LoginServiceStatus;

class GeneralTab : public SettingsModelTest {
protected:
    ui::Inspector& open(SettingsLayoutPlan plan = {})
    {
        return show(ui::View(SettingsGeneralTab {}).environment(settingsLayoutPlan, plan), { 1400, 1400 });
    }
    void addMicrophones()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "usb-1", "Micro USB <b>Studio</b>"));
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(2, "builtin", "Micro intégré"));
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(3, "casque", "Casque"));
        hardware->setDefaultInput(2);
        model->capture().refreshMicrophones();
    }
    // The value shown under a row's title.
    bool rowShows(std::string const& text) { return inspector->hasText(text); }
};

TEST_F(GeneralTab, TwoColumnsPutDictationLeftInputRightAndTheApplicationUnderTheShorter)
{
    auto& ui = open({ 2, 640, 28, 20 });
    auto const dictation = ui.byId("settings-general-dictation").frame();
    auto const input = ui.byId("settings-general-input").frame();
    auto const application = ui.byId("settings-general-app").frame();
    EXPECT_EQ(dictation.x + 668, input.x);
    EXPECT_EQ(dictation.y, input.y);
    auto const shorter = dictation.height < input.height - 0.5 ? dictation : input;
    EXPECT_EQ(application.x, shorter.x);
    EXPECT_EQ(application.y, shorter.y + shorter.height + 20);
}

TEST_F(GeneralTab, TheSpokenLanguageRowAndItsMenu)
{
    auto& ui = open();
    auto menu = ui.byId("settings-spoken-language");
    EXPECT_EQ(menu.accessibility().value, "Langue du système");
    EXPECT_EQ(ui.byId("language-Auto").accessibility().label, "Langue du système, sélectionnée");
    ui.byId("language-Français").press();
    EXPECT_EQ(*model->library().languageMode, LanguageMode::french);
    EXPECT_EQ(ui.byId("settings-spoken-language").accessibility().value, "Français");
    EXPECT_EQ(ui.byId("language-Français").accessibility().label, "Français, sélectionnée");
}

TEST_F(GeneralTab, ChoosingAMicrophoneMovesItFirstAndStoresTheOrder)
{
    auto& empty = open();
    EXPECT_TRUE(empty.hasText("Entrée par défaut du système"));
    addMicrophones();
    model->capture().microphoneDevices = {};
    empty.byId("settings-microphones-refresh").press();
    auto& ui = open();
    auto const order = *model->capture().microphoneOrder;
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(ui.byId("settings-microphone").value(), order.front());
    auto const& options = ui.byId("settings-microphone").node().options;
    EXPECT_TRUE(std::any_of(options.begin(), options.end(), [](ui::PickerOption const& o) {
        return o.tag == "usb-1" && o.title == "Micro USB <b>Studio</b>";
    })) << "a device's name is shown as it is";

    peers.defaults.remove("orvalin.microphone-priority");
    ui.byId("settings-microphone").select(order.front());
    EXPECT_FALSE(peers.defaults.stringArrayForKey("orvalin.microphone-priority").has_value())
        << "the first again: nothing written";
    ui.byId("settings-microphone").select(order[1]);
    auto const stored = peers.defaults.stringArrayForKey("orvalin.microphone-priority");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (std::vector<std::string> { order[1], order[0], order[2] }));
    EXPECT_EQ(model->capture().microphoneOrder->front(), order[1]);
    SettingsGeneralRules::chooseMicrophone(*model, "débranché");
    EXPECT_EQ(model->capture().microphoneOrder->front(), order[1]) << "a device not in the order";
}

TEST_F(GeneralTab, TheEngineMenuFollowsThePolicyAndEveryChangeIsFollowedUp)
{
    auto& ui = open();
    auto tags = [&] {
        std::vector<std::string> shown;
        for (auto const& option : ui.byId("settings-engine").node().options)
            shown.push_back(option.tag);
        return shown;
    };
    EXPECT_EQ(tags(), (std::vector<std::string> { "localOnly", "automatic", "cloudOnly" }));
    ui.byId("settings-engine").select("cloudOnly");
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::cloudOnly);
    EXPECT_TRUE(ui.hasText("Cloud uniquement"));
    ui.byId("settings-engine").select("localOnly");
    EXPECT_TRUE(ui.hasText("Local uniquement"));

    // The workspace forbids the cloud: the menu loses it, and a change is followed up at once.
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    EXPECT_EQ(tags(), (std::vector<std::string> { "localOnly", "automatic" }));
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    graph->update();
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::localOnly)
        << "the policy's enforcement ran after the change";
}

TEST_F(GeneralTab, AutomaticInsertionIsLockedWhileItCannotChange)
{
    auto& ui = open();
    model->insertion().liveInsertionEnabled = false;
    struct Case {
        char const* name;
        bool live, translation, recording, translating, editable;
    };
    for (auto const& c : {
             Case { "free", false, false, false, false, true },
             Case { "live insertion", true, false, false, false, false },
             Case { "translation on", false, true, false, false, false },
             Case { "recording", false, false, true, false, false },
             Case { "translating", false, false, false, true, false },
         }) {
        model->insertion().liveInsertionEnabled = c.live;
        model->insertion().translationEnabled = c.translation;
        model->dictation().isRecording = c.recording;
        model->insertion().isTranslating = c.translating;
        EXPECT_EQ(ui.byId("settings-auto-insert").enabled(), c.editable) << c.name;
    }
    model->insertion().liveInsertionEnabled = false;
    model->insertion().translationEnabled = false;
    model->dictation().isRecording = false;
    model->insertion().isTranslating = false;
    bool const before = *model->insertion().autoInsert;
    ui.byId("settings-auto-insert").press();
    EXPECT_EQ(*model->insertion().autoInsert, !before);
}

TEST_F(GeneralTab, AppearanceGoesThroughTheModelAndTheDefaults)
{
    auto& ui = open();
    for (auto const* raw : { "light", "system", "dark" }) {
        ui.byId("settings-appearance").select(raw);
        EXPECT_EQ(rawValue(*model->appearanceMode), raw);
        EXPECT_EQ(peers.defaults.stringForKey("orvalin.appearance"), raw);
    }
}

TEST_F(GeneralTab, TheLoginRowFollowsTheServiceAndOffersItsSettingsWhileApprovalIsAwaited)
{
    struct Case {
        char const* name;
        LoginStatus status;
        bool on, enabled, approvalLine;
        std::string value;
    };
    for (auto const& c : {
             Case { "enabled", LoginStatus::enabled, true, true, false, "Orvalin s’ouvre avec votre session" },
             Case { "disabled", LoginStatus::notRegistered, false, true, false,
                 "Orvalin ne s’ouvre pas avec votre session" },
             Case { "awaiting approval", LoginStatus::requiresApproval, true, true, true,
                 "Ouverture avec la session en attente de votre approbation dans les réglages du système" },
             Case { "unknown status", static_cast<LoginStatus>(9), false, false, false,
                 "L’ouverture avec la session n’est pas disponible" },
         }) {
        login->setStatus(c.status);
        auto& ui = open();
        EXPECT_EQ(ui.byId("settings-launch-at-login").isOn(), c.on) << c.name;
        EXPECT_EQ(ui.byId("settings-launch-at-login").enabled(), c.enabled) << c.name;
        EXPECT_TRUE(ui.hasText(c.value)) << c.name;
        EXPECT_EQ(ui.exists([](ui::Node const& n) { return n.id == "settings-login-open"; }), c.approvalLine) << c.name;
    }
    login->setStatus(LoginStatus::requiresApproval);
    auto& ui = open();
    ui.byId("settings-login-open").press();
    EXPECT_EQ(login->settingsOpenings(), 1);

    login->setStatus(LoginStatus::notRegistered);
    login->refuseRegistration("le service est fermé");
    open().byId("settings-launch-at-login").press();
    EXPECT_TRUE(inspector->exists([](ui::Node const& n) { return n.id == "settings-login-error"; }))
        << "the refusal is shown under the row";
}

TEST_F(GeneralTab, AThrowingLoginServiceMakesOpeningAtLoginUnavailable)
{
    struct Throwing final : loginitem::LoginService {
        loginitem::LoginServiceStatus status() const override { throw std::runtime_error("service absent"); }
        void registerApplication() override { throw std::runtime_error("service absent"); }
        void unregisterApplication() override { throw std::runtime_error("service absent"); }
        void openSettings() override { throw std::runtime_error("service absent"); }
    };
    model->makeAutomationSettings = [this] {
        return std::make_shared<AutomationSettingsModel>(executor, peers.defaults, manager,
            AutomationSettingsModel::LoginItemParts { std::make_shared<Throwing>(),
                LaunchAgentFallback(home.path(), "com.orvalin.desktop", "/opt/Orvalin/Orvalin",
                    std::make_shared<loginitem::ScriptedProcessLauncher>()) });
    };
    auto& ui = open();
    EXPECT_FALSE(ui.byId("settings-launch-at-login").enabled());
    EXPECT_TRUE(ui.hasText("L’ouverture avec la session n’est pas disponible"));
}

TEST_F(GeneralTab, TheDictationListRecordsIntoTheDictationTarget)
{
    auto& ui = open();
    auto recorder = *ui.first([](ui::Node const& n) {
        return n.kind == ui::NodeKind::button && n.accessibility.label
            && *n.accessibility.label == "Ajouter une combinaison — Raccourci de dictée";
    });
    recorder.press();
    EXPECT_TRUE(manager.dictationShortcuts().empty()) << "suspended while recording";
    ui::KeyModifiers const held { false, false, true, true };
    ui.sendKey(ui::KeyPress("d", held, ui::PhysicalKey { 2, held }));
    EXPECT_EQ(manager.dictationShortcuts().size(), 2u);
    EXPECT_TRUE(ui.hasText("⌃⌥D"));
}

} // namespace
} // namespace lumora::test
