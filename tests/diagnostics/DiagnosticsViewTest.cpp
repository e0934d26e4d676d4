#include "diagnostics/DiagnosticsView.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "diagnostics/LocalUsageSummary.hpp"
#include "diagnostics/ProductMetricsClient.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/KeychainItems.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/files/Files.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/LaunchAgentFallback.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using loginitem::LoginServiceStatus;

// A model over a temporary folder, the loopback backend, an in-memory device list and a temporary home.
class DiagnosticsViewTest : public testing::Test {
protected:
    DiagnosticsViewTest()
    {
        LanguageOverrideBox::shared().setStored("fr");
        auto platform = AudioPlatform::standard();
        platform.hardware = hardware;
        platform.screens = hardware;
        LumoraModel::Services services { peers.defaults, executor, [] { return false; }, std::move(platform),
            &pasteboard, &panels };
        model = std::make_unique<LumoraModel>(std::move(services),
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path() / "Lumora")), nullptr,
            LocalUsageStore(peers.defaults), nullptr);
        model->library().loadLibrary();
        model->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices { peers.bundle,
            peers.keychain, *peers.http, peers.pool, [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; } }));
        model->account().backendURL = peers.backend.baseURL();
    }

    ~DiagnosticsViewTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    DiagnosticsView::Sources sources() const { return { peers.bundle, &loginService, &launchAgent, "Linux 6.1" }; }

    DiagnosticReport report(BackendHealthState const& health = {})
    {
        return DiagnosticsView::makeDiagnosticReport(*model, health, sources());
    }

    static Transcript entry(std::string text, std::optional<std::string> failure = std::nullopt)
    {
        Transcript transcript;
        transcript.id = UUID::random();
        transcript.text = std::move(text);
        transcript.failureMessage = std::move(failure);
        return transcript;
    }

    AccountPeers peers;
    TemporaryFolder folder;
    ManualClock clock { std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 4 } + 9h + 5min };
    MainExecutor executor { clock };
    appkit::Pasteboard pasteboard;
    appkit::ScriptedFilePanels panels;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    loginitem::ScriptedLoginService loginService;
    LaunchAgentFallback launchAgent { folder.path() / "home", peers.bundle.identifier(), "/usr/bin/lumora",
        std::make_shared<loginitem::ScriptedProcessLauncher>() };
    std::unique_ptr<LumoraModel> model;
};

TEST_F(DiagnosticsViewTest, RecentErrorsPutTheBackendFirstThenThreeNewFailures)
{
    BackendHealth degraded;
    degraded.status = "degraded";
    struct Case {
        char const* name;
        BackendHealthState health;
        std::vector<int> failingEntries; // indices in the history, newest first
        std::vector<std::string> lines;
    };
    Case const cases[] {
        { "nothing", {}, {}, {} },
        { "the failure text, not the status", { degraded, "Service injoignable" }, {}, { "Service injoignable" } },
        { "the status line", { degraded, std::nullopt }, {}, { "Statut du service Orvalin : degraded" } },
        { "three newest of five", { std::nullopt, "Service injoignable" }, { 1, 3, 5, 7, 9 },
            { "Service injoignable", "échec 1", "échec 3", "échec 5" } },
        { "older than the 20th entry", {}, { 19, 20, 21 }, { "échec 19" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Transcript> history;
        for (int index = 0; index < 25; ++index) {
            auto const failing = std::find(c.failingEntries.begin(), c.failingEntries.end(), index);
            history.push_back(entry("texte " + std::to_string(index),
                failing == c.failingEntries.end() ? std::nullopt : std::optional("échec " + std::to_string(index))));
        }
        model->library().history = history;
        EXPECT_EQ(DiagnosticsView::recentErrorLines(*model, c.health), c.lines);
    }
}

TEST_F(DiagnosticsViewTest, TheLoginItemIsOnThroughTheServiceOrTheLaunchAgent)
{
    struct Case {
        char const* name;
        LoginServiceStatus status;
        bool agentInstalled;
        bool enabled;
    };
    Case const cases[] {
        { "service enabled", LoginServiceStatus::enabled, false, true },
        { "launch agent", LoginServiceStatus::notFound, true, true },
        { "awaiting approval", LoginServiceStatus::requiresApproval, false, false },
        { "not registered", LoginServiceStatus::notRegistered, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        loginService.setStatus(c.status);
        std::filesystem::remove(launchAgent.propertyListPath());
        if (c.agentInstalled) {
            std::filesystem::create_directories(launchAgent.propertyListPath().parent_path());
            std::ofstream(launchAgent.propertyListPath()) << "<plist/>";
        }
        EXPECT_EQ(DiagnosticsView::isLoginItemEnabled(loginService, launchAgent), c.enabled);
    }
}

TEST_F(DiagnosticsViewTest, TheLoginItemAwaitsApprovalOnlyWhenNothingOpensItYet)
{
    using Status = DiagnosticsView::LoginItemStatus;
    struct Case {
        char const* name;
        LoginServiceStatus service;
        bool agentInstalled;
        bool withService;
        Status status;
    };
    Case const cases[] {
        { "enabled", LoginServiceStatus::enabled, false, true, Status::enabled },
        { "awaiting approval", LoginServiceStatus::requiresApproval, false, true, Status::requiresApproval },
        { "awaiting approval, agent installed", LoginServiceStatus::requiresApproval, true, true, Status::enabled },
        { "not registered", LoginServiceStatus::notRegistered, false, true, Status::disabled },
        { "no service, agent installed", LoginServiceStatus::notFound, true, false, Status::enabled },
        { "no service at all", LoginServiceStatus::notFound, false, false, Status::disabled },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        loginService.setStatus(c.service);
        std::filesystem::remove(launchAgent.propertyListPath());
        if (c.agentInstalled) {
            std::filesystem::create_directories(launchAgent.propertyListPath().parent_path());
            std::ofstream(launchAgent.propertyListPath()) << "<plist/>";
        }
        EXPECT_EQ(DiagnosticsView::loginItemStatus(c.withService ? &loginService : nullptr, &launchAgent), c.status);
    }
}

TEST_F(DiagnosticsViewTest, ReadinessIssuesComeInOrder)
{
    using Provider = ASRRoutingDecision::Provider;
    struct Case {
        char const* name;
        bool microphone;
        Provider provider;
        bool speechSatisfied;
        std::vector<std::string> issues;
    };
    Case const cases[] {
        { "microphone refused and no engine", false, Provider::unavailable, true,
            { "diagnostics.issue.microphone", "diagnostics.issue.transcriptionEngine" } },
        { "system recogniser without its permission", true, Provider::appleSpeech, false,
            { "diagnostics.issue.speechRecognition" } },
        { "cloud: speech refused is no issue", true, Provider::cloudStreaming, true, {} },
        { "all three", false, Provider::appleSpeech, false,
            { "diagnostics.issue.microphone", "diagnostics.issue.speechRecognition" } },
        { "ready", true, Provider::localParakeet, true, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagnosticsView::readinessIssues(c.microphone, c.provider, c.speechSatisfied), c.issues);
    }
}

// Two checks overlap: the older one's answer arrives after the newer one's and is dropped.
TEST_F(DiagnosticsViewTest, ALateAnswerOfAnOlderHealthCheckIsDropped)
{
    auto const healthWith = [](char const* status) {
        return std::string(R"({"status":")") + status
            + R"(","services":{"openai":true,"supabase":true,"database_schema":true,"durable_rate_limit":true}})";
    };
    auto const checks = std::make_shared<DiagnosticsView::HealthChecks>();
    std::vector<std::string> written;
    auto const write = [&written](BackendHealthState state) {
        written.push_back(state.backend ? state.backend->status : state.backendError.value_or("?"));
    };
    peers.backend.setHealth(200, healthWith("older"));
    peers.backend.holdNextHealthAnswer();
    auto const older = spawn(executor, DiagnosticsView::refreshBackendHealth(*model, checks, write));
    while (peers.backend.heldHealthAnswers() == 0) {
        executor.runUntilIdle();
        std::this_thread::yield();
    }
    peers.backend.setHealth(200, healthWith("newer"));
    syncWait(executor, DiagnosticsView::refreshBackendHealth(*model, checks, write));
    EXPECT_EQ(written, std::vector<std::string> { "newer" });

    peers.backend.server().releaseStalls();
    while (!older.isDone()) {
        executor.runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_EQ(older.error(), nullptr);
    EXPECT_EQ(written, std::vector<std::string> { "newer" }) << "the older answer came last and was dropped";
}

TEST_F(DiagnosticsViewTest, TheReportReadsTheModelAndItsSources)
{
    hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "builtin", "Built-in Microphone"));
    hardware->addDevice(audio::InMemoryAudioHardware::Device::make(2, "usb-a", "Desk USB"));
    hardware->setDefaultInput(1);
    peers.defaults.set("orvalin.microphone-priority", std::vector<std::string> { "usb-a" });
    model->onboarding().microphoneGranted = true;
    model->onboarding().globalShortcutAvailable = true;
    loginService.setStatus(LoginServiceStatus::enabled);

    auto const made = report();
    EXPECT_EQ(made.appVersion, "1.0 (1)");
    EXPECT_EQ(made.systemVersion, "Linux 6.1");
    EXPECT_EQ(made.audioDevice, "Desk USB");
    EXPECT_EQ(made.generatedAt, clock.now());
    EXPECT_EQ(made.activeEngine, DiagnosticsView::providerLabel(model->engines().asrRoutingDecision().provider));
    EXPECT_EQ(made.permissions,
        (std::vector<DiagnosticReport::Permission> { { "Microphone", true }, { "Reconnaissance vocale", false },
            { "Accessibilité", false }, { "Touche Fn", false }, { "Raccourci global", true },
            { "Ouverture à la connexion", true } }));

    peers.defaults.set("orvalin.microphone-priority", std::vector<std::string> { "gone" });
    EXPECT_EQ(report().audioDevice, "Built-in Microphone") << "the default input";
    hardware->removeDevice(1);
    hardware->removeDevice(2);
    EXPECT_EQ(report().audioDevice, std::nullopt);
}

TEST_F(DiagnosticsViewTest, NoSecretIsLeftWhereverItEntersTheReport)
{
    std::vector<std::string> const secrets { "acc-Qx7", "ref-Tok8", "https://hooks.slack.com/services/T1/B2/zz9",
        "scim_9xQ", "inv-Tok7", "user:pw9", "ana@example.com", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln",
        "abcdef-token", "sk-live1", "pk-test2", "rk-rest3", "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", "zoé", "Acc3ssTok",
        "R3frTok", "tok123abc", "colonTok9", "sk_live_51Hx", "rk_live_9Zq", "ana.lopez%40", "hunter2x" };
    peers.signIn("acc-Qx7");
    SupabaseSession session { "acc-Qx7", "ref-Tok8", "ana@example.com" };
    peers.keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
    peers.keychain.saveKeychainValue(secrets[2], KeychainItems::slackWebhookAccount);
    model->account().latestSCIMToken = std::string("scim_9xQ");
    model->account().latestInvitationLink = std::string("lumora://invite?token=inv-Tok7&workspace=Acme");

    std::string const line = "échec acc-Qx7 ref-Tok8 https://hooks.slack.com/services/T1/B2/zz9 scim_9xQ "
                             "lumora://invite?token=inv-Tok7 https://user:pw9@api.test/x ana@example.com "
                             "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln bearer abcdef-token sk-live1 pk-test2 "
                             "rk-rest3 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B zoé.léa@exemple.fr "
                             "lumora://auth?access_token=Acc3ssTok#refresh_token=R3frTok lumora://invite/tok123abc "
                             "bearer: colonTok9 sk_live_51Hx rk_live_9Zq ana.lopez%40example.org password=hunter2x";
    struct Source {
        char const* name;
        std::function<BackendHealthState()> feed;
    };
    Source const sources[] {
        { "health error detail", [&] { return BackendHealthCheck::failure(line); } },
        { "health status",
            [&] {
                BackendHealth health;
                health.status = line;
                return BackendHealthState { health, std::nullopt };
            } },
        { "history failure message",
            [&] {
                model->library().history = std::vector<Transcript> { entry("Bonjour", line) };
                return BackendHealthState {};
            } },
        { "device name",
            [&] {
                hardware->addDevice(audio::InMemoryAudioHardware::Device::make(9, "mic", line));
                hardware->setDefaultInput(9);
                return BackendHealthState {};
            } },
    };
    for (auto const& source : sources) {
        SCOPED_TRACE(source.name);
        model->library().history = std::vector<Transcript> {};
        auto const text = report(source.feed()).text();
        EXPECT_NE(text.find("échec"), std::string::npos) << "the line is there";
        for (auto const& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
        }
    }
}

// The whole road: recorders write the usage log, dictations fail into the history, the backend answers its health,
// and the report goes to the pasteboard without a dictated word, as the metrics body and the processing log do.
TEST_F(DiagnosticsViewTest, TheReportAndTheSummaryComeFromTheModelsRealStores)
{
    peers.backend.setHealth(503,
        R"({"status":"degraded","services":{"openai":true,"supabase":true,)"
        R"("database_schema":true,"durable_rate_limit":false}})");
    std::string const sentence = "Rendez-vous chez le notaire jeudi à dix heures";

    model->usageStore.recordOnce(LocalUsageEvent::Kind::installation, std::nullopt, clock.now());
    model->recordErrorEvent(LocalUsageErrorCategory::network);
    for (auto const* failure : { "La reconnaissance a échoué.", "Le micro ne répond pas." }) {
        clock.advance(1min);
        model->dictation().transcript = sentence + " " + failure;
        ASSERT_TRUE(model->library().appendHistory("recognition_failed", std::string(failure)));
        auto finished
            = LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, clock.now(), "recognition_failed");
        finished.firstResultMilliseconds = 420;
        model->recordUsageEvent(finished);
    }
    model->recordUsageEvent(
        LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, clock.now(), "insertedViaAccessibility"));

    BackendHealthState health;
    syncWait(executor,
        DiagnosticsView::refreshBackendHealth(*model, std::make_shared<DiagnosticsView::HealthChecks>(),
            [&health](BackendHealthState state) { health = std::move(state); }));
    ASSERT_TRUE(health.backend.has_value()) << health.backendError.value_or("");
    DiagnosticsView::copyDiagnosticReport(*model, health, sources());

    auto const copied = pasteboard.string();
    ASSERT_TRUE(copied.has_value());
    EXPECT_NE(copied->find("== Dernières erreurs ==\nStatut du service Orvalin : degraded\n"
                           "Le micro ne répond pas.\nLa reconnaissance a échoué.\n"),
        std::string::npos)
        << *copied;
    EXPECT_NE(copied->find("Date : 2026-03-04T09:07:00Z"), std::string::npos);
    EXPECT_EQ(copied->find("notaire"), std::string::npos);

    auto const events = model->usageStore.loadEvents();
    auto const summary = LocalUsageSummary::summarize(events, clock.now(), "UTC");
    EXPECT_EQ(summary.dictations, 2);
    EXPECT_EQ(summary.firstResultP50, 420);
    EXPECT_EQ(summary.successfulInsertions, 1);
    EXPECT_EQ(summary.timeToFirstInsertionSeconds, 120);
    EXPECT_EQ(summary.errorsByDomain, (std::map<std::string, std::int64_t> { { "network", 1 } }));
    EXPECT_EQ(LocalUsageSummary::current(model->usageStore, clock).dictations, 2);

    auto const metricsBody = nlohmann::json(ProductMetricsClient::dailyRows(events, clock.now())).dump();
    EXPECT_EQ(metricsBody.find("notaire"), std::string::npos);
    auto const logFile = folder.path() / "log.json";
    panels.answerSave(logFile);
    syncWait(executor, model->insertion().exportProcessingLog());
    auto const bytes = files::readFile(logFile);
    std::string const log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("recognition_failed"), std::string::npos);
    EXPECT_EQ(log.find("notaire"), std::string::npos);
}

} // namespace
} // namespace lumora::test
