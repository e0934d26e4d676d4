// Dictation destinations: a dictation sent to Slack, an e-mail draft or a calendar event instead of being inserted.
// Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/KeychainItems.hpp"
#include "library/LibraryState.hpp"
#include "meetings/SlackWebhookClient.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {

namespace {

// Sends a finished dictation to one of three places instead of the text field. startDictation puts
// the chosen destination in pendingDictationDestination before it starts an ordinary session, and
// takes it out again if that start is refused. deliverDictation later receives the text, runs the
// matching helper and turns the result into a message, a history entry and a usage event. The
// helpers return an optional failure text, where an empty optional means success. Slack and
// calendar delivery suspend, so both return to the main executor before the model is touched
// again.
std::string signInMessage() { return localizedText("destinations.signIn", uiLanguageCode()); }
std::string noWebhookToStartMessage() { return localizedText("destinations.slack.noWebhookToStart", uiLanguageCode()); }
std::string noWebhookMessage() { return localizedText("destinations.slack.noWebhook", uiLanguageCode()); }
std::string slackSentMessage() { return localizedText("destinations.slack.sent", uiLanguageCode()); }
std::string mailOpenedMessage() { return localizedText("destinations.mail.opened", uiLanguageCode()); }
std::string mailNotOpenedMessage() { return localizedText("destinations.mail.notOpened", uiLanguageCode()); }
std::string eventCreatedMessage() { return localizedText("destinations.calendar.created", uiLanguageCode()); }

std::string calendarDeniedMessage()
{
    return LocalizedCatalog::text(
        "meetings.calendar.denied", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// Plain range checks do not depend on the locale, and the bytes of a multi-byte UTF-8 character
// match none of them.
bool isUnreservedURLCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Every byte but the unreserved characters escaped, so that "&", "=", "+", "#" and "%" stay part of the value.
std::string percentEncoded(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char const c : text) {
        if (isUnreservedURLCharacter(c)) {
            encoded.push_back(c);
        } else {
            // A plain char may be negative, and shifting it would then index outside the digits.
            // As unsigned, 0xC3 splits into 12 and 3 and gives "%C3", so a UTF-8 "é" becomes
            // "%C3%A9".
            auto const byte = static_cast<unsigned char>(c);
            encoded += { '%', digits[byte >> 4], digits[byte & 0x0F] };
        }
    }
    return encoded;
}

std::string trimmingSpacesAndTabs(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A last character is sure to exist because a first one was found. In "  ab " first is 2 and
    // last is 3, so the length is 3 - 2 + 1 = 2.
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

struct CalendarEventText {
    std::string title;
    std::string notes;
};

// The first line becomes the title and the rest the notes: "Lunch \n\nwith Ana" gives "Lunch" and
// "with Ana". deliverDictation has already trimmed the whole text, so the title it gets here is
// not empty.
CalendarEventText calendarEventText(std::string_view text)
{
    auto const lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos) {
        return { trimmingSpacesAndTabs(text), {} };
    }
    return { trimmingSpacesAndTabs(text.substr(0, lineEnd)),
        text::trimmingWhitespaceAndNewlines(text.substr(lineEnd + 1)) };
}

bool isRecordingOrFinalizing(DictationStatus const& status)
{
    // The status is a variant. When it holds something other than a phase, such as Failed, get_if
    // yields null and the answer is false.
    auto const* phase = std::get_if<DictationStatus::Phase>(&status.value);
    return phase && (*phase == DictationStatus::Phase::recording || *phase == DictationStatus::Phase::finalizing);
}

} // namespace

std::optional<std::string> DictationState::storedSlackWebhookURL() const
{
    auto const* services = model_.account().accountServices();
    if (!services) {
        return std::nullopt;
    }
    // Read and validated on each call instead of being kept in a member, so availability and
    // delivery both go by what is stored at that moment.
    auto const stored = services->keychain.readKeychainValue(KeychainItems::slackWebhookAccount);
    // Bytes that are not UTF-8 are not ASCII either, which the address check refuses.
    return stored ? SlackWebhookClient::validatedWebhookURL(*stored) : std::nullopt;
}

bool DictationState::isAvailable(DictationDestination destination) const
{
    switch (destination) {
    case DictationDestination::slack:
        return storedSlackWebhookURL().has_value();
    case DictationDestination::email:
        // Whether a mail draft can really be opened shows only in deliverToEmail.
        return true;
    case DictationDestination::calendar: {
        if (!destinationCalendarSource) {
            return false;
        }
        auto const status = destinationCalendarSource->authorizationStatus();
        // Only an explicit refusal blocks the start. With a status that is still undecided the
        // dictation may begin, and createEvent can still report a failure at delivery.
        return status != calendar::AuthorizationStatus::denied && status != calendar::AuthorizationStatus::restricted;
    }
    }
    return false;
}

std::string DictationState::detail(DictationDestination destination) const
{
    switch (destination) {
    case DictationDestination::slack:
        return localizedText(
            isAvailable(destination) ? "destinations.slack.detailReady" : "destinations.slack.detailMissing",
            uiLanguageCode());
    case DictationDestination::email:
        return localizedText("destinations.mail.detail", uiLanguageCode());
    case DictationDestination::calendar:
        return localizedText("destinations.calendar.detail", uiLanguageCode());
    }
    return {};
}

void DictationState::startDictation(DictationDestination to)
{
    model_.mainExecutor().assertCurrent();
    // An account is required for every destination, the e-mail draft included, and this is checked
    // before availability so that the sign-in message comes first.
    if (!*model_.account().accountEmail) {
        model_.authorizationMessage = signInMessage();
        return;
    }
    if (!isAvailable(to)) {
        if (to == DictationDestination::slack) {
            model_.operationMessage = noWebhookToStartMessage();
        } else if (to == DictationDestination::calendar) {
            model_.operationMessage = calendarDeniedMessage();
        }
        return;
    }
    // A dictation still waiting for its recogniser's end is finished first, with its own end, so that the
    // destination goes to the dictation that begins here; one whose text is being written keeps it busy.
    if (!*isRecording && isRecordingOrFinalizing(*dictationStatus) && !writingFinalText_
        && !*model_.insertion().isTransforming && !*model_.insertion().isTranslating) {
        settleStuckFinalization();
    }
    // A running dictation keeps its own end; a message left by an earlier attempt must not cancel this one.
    bool const busy = *isRecording || isRecordingOrFinalizing(*dictationStatus);
    model_.authorizationMessage = std::nullopt;
    if (!busy) {
        // Set before the start so that it is in place when the session begins. With a dictation
        // already running it stays untouched, or that dictation's text would go to the wrong
        // place.
        pendingDictationDestination = to;
    }
    startDictation(false);
    // startDictation returns nothing, so a refusal is read from what it leaves behind: a message,
    // a failed status, or no recording. The message counts as evidence only because it was cleared
    // just before the call.
    bool const refused = model_.authorizationMessage->has_value()
        || std::holds_alternative<DictationStatus::Failed>(dictationStatus->value) || !*isRecording;
    // A destination left behind by a refused start would be picked up by a later, ordinary
    // dictation.
    if (!busy && refused) {
        pendingDictationDestination.reset();
    }
}

Task<void> DictationState::deliverDictation(std::string text, DictationDestination to)
{
    model_.mainExecutor().assertCurrent();
    auto const trimmed = text::trimmingWhitespaceAndNewlines(text);
    // A dictation with nothing but blanks leaves no message, no history entry and no usage event.
    if (trimmed.empty()) {
        co_return;
    }
    std::optional<std::string> failure;
    switch (to) {
    case DictationDestination::slack:
        failure = co_await deliverToSlack(trimmed);
        break;
    case DictationDestination::email:
        failure = deliverToEmail(trimmed);
        break;
    case DictationDestination::calendar:
        failure = co_await deliverToCalendar(trimmed);
        break;
    }
    model_.operationMessage = failure ? *failure : successMessage(to);
    auto const outcome = "destination_" + std::string(rawValue(to));
    // Failed deliveries are recorded too, under the same outcome name, with the failure text
    // beside it.
    model_.library().appendHistory(outcome, failure);
    model_.recordUsageEvent(
        LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, model_.mainExecutor().clock().now(), outcome));
}

std::string DictationState::successMessage(DictationDestination destination)
{
    switch (destination) {
    case DictationDestination::slack:
        return slackSentMessage();
    case DictationDestination::email:
        return mailOpenedMessage();
    case DictationDestination::calendar:
        return eventCreatedMessage();
    }
    return {};
}

Task<std::optional<std::string>> DictationState::deliverToSlack(std::string text)
{
    // Looked up again although startDictation checked it, since the webhook can be removed while
    // the person is speaking.
    auto const url = storedSlackWebhookURL();
    if (!url) {
        co_return noWebhookMessage();
    }
    // Not null here: storedSlackWebhookURL gives an address only when the services exist, and
    // nothing suspends in between.
    auto const* services = model_.account().accountServices();
    auto const client = SlackWebhookClient::standard(services->http, services->background);
    std::optional<std::string> failure;
    // The webhook's path is its secret: no message built here may quote the address.
    try {
        co_await client.send(std::move(text), *url);
    } catch (CancelledError const&) {
        // A cancelled send is not a failed one: it passes through deliverDictation, which then
        // writes neither message nor history.
        throw;
    } catch (std::exception const&) {
        failure = SlackWebhookClient::describeFailure(std::current_exception(), "destinations.slack.failed");
    }
    co_await resumeOn(model_.mainExecutor());
    co_return failure;
}

std::optional<std::string> DictationState::deliverToEmail(std::string const& text)
{
    // Nothing stands before the question mark, so the draft has no recipient. "Hi & bye" gives
    // "mailto:?body=Hi%20%26%20bye"; unescaped, the "&" would end the body.
    auto const address = "mailto:?body=" + percentEncoded(text);
    // Success means only that the draft was opened; whether the person sends it is not known here.
    if (!openURL || !openURL(address)) {
        return mailNotOpenedMessage();
    }
    return std::nullopt;
}

Task<std::optional<std::string>> DictationState::deliverToCalendar(std::string text)
{
    auto const source = destinationCalendarSource;
    if (!source) {
        co_return calendarDeniedMessage();
    }
    auto event = calendarEventText(text);
    bool const created = co_await source->createEvent(std::move(event.title), std::move(event.notes));
    co_await resumeOn(model_.mainExecutor());
    // The source answers only yes or no, so a failure of whatever kind gets the calendar access
    // message.
    co_return created ? std::nullopt : std::optional(calendarDeniedMessage());
}

} // namespace lumora
