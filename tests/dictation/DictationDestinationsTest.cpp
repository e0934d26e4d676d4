/*
 * Checks how a finished dictation is sent to Slack, to a mail draft or to the calendar, and when a
 * start towards one of them is refused. The fixture joins a real model to a loopback HTTPS server,
 * an in-memory keychain, a scripted event store and a recorded URL opener. Tests change those
 * parts, call startDictation or deliver, and then read the model's messages, its history and what
 * reached the outside. Nearly all expected texts are French, which the fixture forces for the
 * whole process and resets when it is destroyed.
 */
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/KeychainValueStore.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "meetings/SlackWebhookClient.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestCertificateAuthority.hpp"

namespace lumora {
namespace {

using Destination = DictationDestination;

// A keychain held in a map, which tests fill, change and empty directly through items. An account
// without an entry reads as nullopt, which is how a test shows a webhook that was not set up, and
// saving to an existing account replaces its value.
class MemoryKeychain final : public KeychainValueStore {
public:
    std::optional<std::string> readKeychainValue(std::string_view account) override
    {
        auto const found = items.find(std::string(account));
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    void saveKeychainValue(std::string_view bytes, std::string_view account) override
    {
        items[std::string(account)] = std::string(bytes);
    }
    void deleteKeychainValue(std::string_view account) override { items.erase(std::string(account)); }

    std::map<std::string, std::string> items;
};

// Undoes percent-encoding byte by byte, so a UTF-8 letter comes back from its separate escapes:
// %C3%A9 gives the two bytes of é. A plus sign stays a plus sign, and a percent sign with fewer
// than two characters after it is copied as it stands. Two characters that do not start with a hex
// digit make stoi throw, which fails the test.
std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

class DictationDestinations : public ::testing::Test {
protected:
    DictationDestinations()
    {
        // The override is shared by the whole process, so the destructor has to clear it or later
        // tests would run in French too.
        LanguageOverrideBox::shared().setStored("fr");
        // The handler reads status_ and body_ when a request arrives, so a test can choose the
        // next answer without registering the route again.
        server_.post(path_, [this](httplib::Request const&, httplib::Response& response) {
            response.status = status_;
            response.set_content(body_, "text/plain");
        });
        server_.start();
        // The client takes its configuration from the server, which is what lets a webhook on the
        // Slack host name end at the loopback server.
        model_->account().attachAccountServices(std::make_shared<AccountServices>(
            AccountServices { bundle_, keychain_, net::HttpClient::create(server_.clientConfiguration()), pool_,
                [](std::string const&) { return false; }, {} }));
        // Keeps the address instead of opening it, and answers with mailOpens_ so that a test can
        // play a mail client that does not open.
        model_->dictation().openURL = [this](std::string const& url) {
            opened_.push_back(url);
            return mailOpens_;
        };
        model_->dictation().destinationCalendarSource
            = std::make_shared<calendar::EventKitMeetingCalendar>(events_, clock_);
        // The webhook and the account address are set here, so each test begins with Slack and
        // email usable and takes away what it wants to see missing.
        keychain_.items["slack-webhook"] = webhook_;
        model_->account().accountEmail = std::string("ana@orvalin.test");
    }

    ~DictationDestinations() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Delivers a text as if it had just been dictated: the transcript is set to the same text,
    // then the delivery is run to its end on the executor. Messages, history and requests can
    // therefore be checked as soon as this returns.
    void deliver(std::string const& text, Destination destination)
    {
        model_->dictation().transcript = text;
        syncWait(executor_, model_->dictation().deliverDictation(text, destination));
    }

    static std::string catalog(std::string_view key)
    {
        return LocalizedCatalog::text(key, "fr", LocalizedCatalogStore::shared().catalog());
    }

    ManualClock clock_ { std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } + std::chrono::hours { 9 } };
    MainExecutor executor_ { clock_ };
    InMemoryUserDefaults defaults_;
    std::unique_ptr<LumoraModel> model_
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults_, executor_, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults_), nullptr);
    // Members are initialised in this order, and webhook_ is built from server_ and path_, while
    // server_ needs authority_; moving one of them up would use a member before it exists.
    std::string const path_ = "/services/T/B/X";
    test::TestCertificateAuthority authority_ = test::TestCertificateAuthority::create({ "hooks.slack.com" });
    test::LoopbackServer server_ { authority_ };
    std::string const webhook_ = server_.url(path_);
    ThreadPool pool_ { 2 };
    BundleInfo bundle_ { "com.orvalin.desktop", "1.0", "1" };
    MemoryKeychain keychain_;
    std::shared_ptr<calendar::ScriptedEventStore> events_ = std::make_shared<calendar::ScriptedEventStore>();
    std::vector<std::string> opened_;
    bool mailOpens_ = true;
    int status_ = 200;
    std::string body_;
};

TEST_F(DictationDestinations, AvailabilityAndDetail)
{
    EXPECT_TRUE(model_->dictation().isAvailable(Destination::slack));
    EXPECT_EQ(model_->dictation().detail(Destination::slack), "Webhook Slack configuré (Réunions › Intégrations).");
    EXPECT_TRUE(model_->dictation().isAvailable(Destination::email));
    EXPECT_TRUE(model_->dictation().isAvailable(Destination::calendar)) << "not determined counts as available";

    struct Case {
        char const* name;
        // An empty optional means that the keychain has no entry at all, which differs from an
        // entry holding unusable text.
        std::optional<std::string> webhook;
        bool available;
    };
    std::vector<Case> const webhooks {
        { "none", std::nullopt, false },
        { "not a Slack address", "https://example.com/services/T/B/X", false },
        { "not UTF-8", "\xff\xfe", false },
        { "padded", "  " + webhook_ + "\n", true },
    };
    for (auto const& c : webhooks) {
        SCOPED_TRACE(c.name);
        // Erased first in each round, so that the value of the previous case cannot decide this
        // one.
        keychain_.items.erase("slack-webhook");
        if (c.webhook) {
            keychain_.items["slack-webhook"] = *c.webhook;
        }
        EXPECT_EQ(model_->dictation().isAvailable(Destination::slack), c.available);
        EXPECT_EQ(model_->dictation().detail(Destination::slack),
            c.available ? "Webhook Slack configuré (Réunions › Intégrations)."
                        : "Aucun webhook Slack : ajoutez-en un dans Réunions › Intégrations.");
    }
    for (auto const status : { calendar::AuthorizationStatus::denied, calendar::AuthorizationStatus::restricted }) {
        events_->setAuthorizationStatus(status);
        EXPECT_FALSE(model_->dictation().isAvailable(Destination::calendar));
    }
    // Write access alone is enough for this destination; reading the calendar is not required.
    events_->setAuthorizationStatus(calendar::AuthorizationStatus::writeOnly);
    EXPECT_TRUE(model_->dictation().isAvailable(Destination::calendar));
}

TEST_F(DictationDestinations, StartChecksBeforeTheOrdinaryStart)
{
    // Without an account the refusal goes to authorizationMessage, whereas the refusals for Slack
    // and the calendar below go to operationMessage.
    model_->account().accountEmail = std::nullopt;
    model_->dictation().startDictation(Destination::email);
    EXPECT_EQ(*model_->authorizationMessage,
        std::optional<std::string>("Connectez-vous à votre compte Orvalin pour commencer une dictée."));
    EXPECT_FALSE(model_->dictation().pendingDictationDestination);
    // A default DictationStatus is the state before any start, so equality shows that the refusal
    // came before the status was touched.
    EXPECT_EQ(*model_->dictation().dictationStatus, DictationStatus {}) << "nothing started";

    model_->account().accountEmail = std::string("ana@orvalin.test");
    model_->authorizationMessage = std::nullopt;
    // The account is back, so only the webhook can stop this start: its path has two parts after
    // /services/, where the fixture's valid one has three (T/B/X).
    keychain_.items["slack-webhook"] = "https://hooks.slack.com/services/T/B";
    model_->dictation().startDictation(Destination::slack);
    EXPECT_EQ(*model_->operationMessage,
        std::optional<std::string>("Aucun webhook Slack enregistré : ajoutez-en un dans Réunions › Intégrations pour "
                                   "utiliser cette destination."));
    EXPECT_EQ(*model_->dictation().dictationStatus, DictationStatus {});

    events_->setAuthorizationStatus(calendar::AuthorizationStatus::denied);
    model_->dictation().startDictation(Destination::calendar);
    EXPECT_EQ(*model_->operationMessage, std::optional(catalog("meetings.calendar.denied")));
    EXPECT_EQ(*model_->dictation().dictationStatus, DictationStatus {});
}

TEST_F(DictationDestinations, ARefusedStartForgetsTheDestinationAndAnOldMessageDoesNotDecide)
{
    // The cloud alone, and no cloud service: the start fails.
    model_->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    // Consent is given so that its absence cannot be what makes the start fail.
    model_->engines().cloudTranscriptionConsent = true;
    // A message left from earlier must not be taken for the outcome of this start, so one is
    // planted here and has to be gone afterwards.
    model_->authorizationMessage = std::string("ancien message");
    model_->dictation().startDictation(Destination::email);
    EXPECT_NE(*model_->authorizationMessage, std::optional<std::string>("ancien message")) << "cleared before starting";
    EXPECT_TRUE(std::holds_alternative<DictationStatus::Failed>(model_->dictation().dictationStatus->value));
    // If the destination were kept after a failed start, the next ordinary dictation could be sent
    // to the mail client.
    EXPECT_FALSE(model_->dictation().pendingDictationDestination);
}

TEST_F(DictationDestinations, PressedDuringADictationDoesNotDivertIt)
{
    // The recording state is set by hand, since the test needs only the flag that startDictation
    // meets. Both cases matter: a destination already chosen stays, and a dictation begun without
    // one does not gain one halfway.
    model_->dictation().isRecording = true;
    model_->dictation().pendingDictationDestination = Destination::email;
    model_->dictation().startDictation(Destination::slack);
    EXPECT_EQ(model_->dictation().pendingDictationDestination, Destination::email);

    model_->dictation().pendingDictationDestination = std::nullopt;
    model_->dictation().startDictation(Destination::calendar);
    EXPECT_FALSE(model_->dictation().pendingDictationDestination);
}

TEST_F(DictationDestinations, SlackPostAndItsFailuresKeepNoAddress)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    // Captures the log until the end of the test, so the last loop sees the messages of the
    // success and of each failure.
    ScopedLogSink const scope(sink);

    deliver("  Bonjour l’équipe\n", Destination::slack);
    EXPECT_EQ(*model_->operationMessage, std::optional<std::string>("Dictée envoyée dans Slack."));
    ASSERT_EQ(server_.requests().size(), 1u);
    // The inner pair makes this a JSON object with the single key text; the spaces and line break
    // around the dictation are gone.
    EXPECT_EQ(nlohmann::json::parse(server_.requests()[0].body), (nlohmann::json { { "text", "Bonjour l’équipe" } }));
    ASSERT_FALSE(model_->library().history->empty());
    EXPECT_EQ(model_->library().history->front().insertionResult, "destination_slack");
    EXPECT_EQ(model_->library().history->front().failureMessage, std::nullopt);

    struct Case {
        char const* name;
        int status;
        std::string body;
    };
    // One failure has a body and one has none, so the message has to carry the status code in both
    // cases.
    std::vector<Case> const failures { { "404 with a body", 404, "no_service" }, { "500 empty", 500, "" } };
    for (auto const& c : failures) {
        SCOPED_TRACE(c.name);
        status_ = c.status;
        body_ = c.body;
        deliver(std::string("Message ") + c.name, Destination::slack);
        auto const message = model_->operationMessage->value_or("");
        EXPECT_NE(message.find(std::to_string(c.status)), std::string::npos);
        EXPECT_EQ(model_->library().history->front().insertionResult, "destination_slack");
        // The front entry is the newest, and it must hold the same failure text that the user was
        // shown.
        EXPECT_EQ(model_->library().history->front().failureMessage, message);
    }

    auto configuration = server_.clientConfiguration();
    // Keeps the host name and the certificate setup but sends the connection to a port where
    // nothing listens. The webhook remains valid, so the failure comes from the connection and not
    // from the address check.
    configuration.connectTo
        = { { "hooks.slack.com", 443, "127.0.0.1", static_cast<std::uint16_t>(test::LoopbackServer::unusedPort()) } };
    model_->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices { bundle_, keychain_,
        net::HttpClient::create(configuration), pool_, [](std::string const&) { return false; }, {} }));
    deliver("Message hors ligne", Destination::slack);
    EXPECT_EQ(*model_->operationMessage,
        std::optional(SlackWebhookClient::transportFailureMessage(net::HttpError::Kind::cannotConnect)));
    EXPECT_EQ(model_->library().history->front().failureMessage, *model_->operationMessage);

    // The path of a webhook is what grants the right to post, so neither the history nor the log
    // may contain it, whatever the outcome.
    for (auto const& entry : *model_->library().history) {
        EXPECT_EQ(entry.failureMessage.value_or("").find("/services/"), std::string::npos);
    }
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("/services/T/B/X"), std::string::npos) << message;
    }
}

TEST_F(DictationDestinations, WebhookRemovedWhileRecordingStillLeavesAnEntry)
{
    // Stands for a webhook that disappears between the start and the end of a dictation: nothing
    // can be sent, but the text must still reach the history along with the reason.
    keychain_.items.clear();
    deliver("Compte rendu", Destination::slack);
    EXPECT_EQ(*model_->operationMessage,
        std::optional<std::string>("Aucun webhook Slack enregistré : ajoutez-en un dans Réunions › Intégrations."));
    ASSERT_EQ(model_->library().history->size(), 1u);
    EXPECT_EQ(model_->library().history->front().insertionResult, "destination_slack");
    EXPECT_EQ(model_->library().history->front().failureMessage, *model_->operationMessage);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DictationDestinations, BlankTranscriptDoesNothing)
{
    // Cleared so that any message found afterwards must come from this delivery.
    model_->operationMessage = std::nullopt;
    deliver(" \n\t ", Destination::email);
    EXPECT_FALSE(model_->operationMessage->has_value());
    EXPECT_TRUE(model_->library().history->empty());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(DictationDestinations, MailDraftBodyReadsBackIntact)
{
    // Holds characters that have a meaning in a URL, accented letters and an empty line, each of
    // which would be changed or cut off if it went into the link unencoded.
    std::string const text = "Prix : 3 + 4 = 7 & 10 % #suite\névénement\n\nfin";
    deliver("  " + text + "\n", Destination::email);
    ASSERT_EQ(opened_.size(), 1u);
    std::string const prefix = "mailto:?body=";
    ASSERT_TRUE(opened_[0].starts_with(prefix)) << opened_[0];
    auto const encoded = opened_[0].substr(prefix.size());
    // A raw & or # would end the body early, and a raw + can be read as a space, so none of these
    // may appear outside an escape.
    EXPECT_EQ(encoded.find_first_of("&=+# \n"), std::string::npos) << encoded;
    EXPECT_EQ(percentDecoded(encoded), text);
    EXPECT_EQ(*model_->operationMessage, std::optional<std::string>("Brouillon ouvert dans votre client mail."));
    EXPECT_EQ(model_->library().history->front().insertionResult, "destination_email");

    // The opener now reports failure: the user gets another message, and the history entry carries
    // it as its failure.
    mailOpens_ = false;
    deliver("Autre brouillon", Destination::email);
    EXPECT_EQ(*model_->operationMessage, std::optional<std::string>("Le client mail n’a pas pu être ouvert."));
    EXPECT_EQ(model_->library().history->front().failureMessage, *model_->operationMessage);
}

TEST_F(DictationDestinations, CalendarSplitsTitleAndNotes)
{
    events_->setAuthorizationStatus(calendar::AuthorizationStatus::fullAccess);
    // The first line becomes the title and the rest the notes, with the empty line inside them
    // kept.
    deliver("Réunion équipe\nOrdre du jour : budget\n\nQuestions", Destination::calendar);
    // A single line leaves nothing for the notes, and the tabs and spaces around it do not reach
    // the title.
    deliver(" \tPoint rapide\t ", Destination::calendar);
    ASSERT_EQ(events_->createdEvents().size(), 2u);
    EXPECT_EQ(events_->createdEvents()[0].title, "Réunion équipe");
    EXPECT_EQ(events_->createdEvents()[0].notes, "Ordre du jour : budget\n\nQuestions");
    EXPECT_EQ(events_->createdEvents()[1].title, "Point rapide");
    EXPECT_EQ(events_->createdEvents()[1].notes, "");
    EXPECT_EQ(*model_->operationMessage, std::optional<std::string>("Événement créé dans l’agenda par défaut."));
    EXPECT_EQ(model_->library().history->front().insertionResult, "destination_calendar");

    // Access is still granted here, yet a failed save gives the same text as a denied calendar.
    events_->setSaveFails(true);
    deliver("Autre réunion", Destination::calendar);
    EXPECT_EQ(*model_->operationMessage, std::optional(catalog("meetings.calendar.denied")));
    EXPECT_EQ(model_->library().history->front().failureMessage, *model_->operationMessage);
}

} // namespace
} // namespace lumora
