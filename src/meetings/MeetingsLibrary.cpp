/*
 * Serves the meetings pages: turns their actions into store rewrites, recorder calls and network
 * sends, and holds the state they show. Reads go through a cache filled by loadLibrary, from which
 * the sorted list and its search index are derived. A change does not start from the cache: it
 * reads the file again, writes it, then drops the cache, list and index so that the next read sees
 * the disk. Capture, permission and calendar work that has to wait is spawned on the main executor
 * and kept in tasks_, and code that changes the library's state after a wait first returns to that
 * executor.
 */
#include "meetings/MeetingsLibrary.hpp"

#include <algorithm>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/KeychainItems.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// Built at the first call, so it depends on no order of static initialisation between source
// files.
Logger const& meetingsLibraryLog()
{
    static Logger const logger("com.orvalin.desktop", "Meetings");
    return logger;
}

} // namespace

MeetingsLibrary::MeetingsLibrary(LumoraModel& model)
    : model_(model)
    , store_(model.meetingStore ? std::optional<MeetingStore>(*model.meetingStore) : std::nullopt)
    , recorder_(model.meetingRecorder())
    , calendar_(model.dictation().destinationCalendarSource)
{
    // The saved switch counts only when there is a calendar source; a setting that was never
    // written reads as off.
    calendarEnabled = calendar_ && model.defaults().boolForKey(calendarDefaultsKey).value_or(false);
    if (auto const* services = model.account().accountServices()) {
        auto const stored = services->keychain.readKeychainValue(KeychainItems::slackWebhookAccount);
        // A keychain value that is not valid UTF-8 is treated as no address. The address is not
        // validated here but at each use, in slackAvailability and sendToSlack.
        slackWebhook = stored && text::isValidUtf8(*stored) ? *stored : std::string();
    }
}

MeetingsLibrary::~MeetingsLibrary() = default;

bool MeetingsLibrary::cloudConsent() const { return *model_.engines().cloudTranscriptionConsent; }

bool MeetingsLibrary::cloudDisabledByOrganization() const
{
    return model_.account().teamPolicy->disableCloudTranscription;
}

LoadedMeetingLibrary MeetingsLibrary::loadLibrary()
{
    // Having no store is not recorded as a failed load, which is why isAvailable and rewrite test
    // store_ themselves.
    if (!store_) {
        return LoadedMeetingLibrary::empty();
    }
    try {
        auto library = store_->readLibrary();
        // Cleared only once the read has returned. A document that does not exist counts as a good
        // read, so a first use starts from an empty library that may be written.
        loadFailed_ = false;
        if (!library) {
            return LoadedMeetingLibrary::empty();
        }
        // This changes the copy in memory only. The missing state reaches the disk with the next
        // rewrite, which loads through this same method.
        library->meetings = store_->markMissingAudio(std::move(library->meetings), model_.mainExecutor().clock().now());
        return std::move(*library);
    } catch (std::exception const& error) {
        meetingsLibraryLog().error(std::string("la lecture des réunions a échoué : ") + error.what());
        // The caller gets an empty library here as well as for an absent document; this flag alone
        // tells them apart. Without it, rewrite would replace an unreadable document with an empty
        // one.
        loadFailed_ = true;
        message = describeMeetingStoreFailure(error);
        return LoadedMeetingLibrary::empty();
    }
}

void MeetingsLibrary::ensureCache()
{
    // The empty result of a failed load is cached too, so the file is not read again at every
    // call, only after invalidate.
    if (!cache_) {
        cache_ = loadLibrary();
    }
}

void MeetingsLibrary::invalidate()
{
    // All three go together, since the list and the index derive from the cache, and before the
    // signal, so that an observer that reads at once gets fresh data. Lists and indexes already
    // handed out stay valid for their holders through the shared pointers.
    cache_.reset();
    listed_.reset();
    searchIndex_.reset();
    objectChanged().emit();
}

std::shared_ptr<std::vector<Meeting> const> MeetingsLibrary::listedMeetings()
{
    if (!listed_ || !cache_) {
        listed_ = std::make_shared<std::vector<Meeting> const>(meetings());
        // The index was built from the previous list, so it goes with it; searchIndex makes the
        // new one on demand.
        searchIndex_.reset();
    }
    return listed_;
}

std::shared_ptr<MeetingSearchIndex const> MeetingsLibrary::searchIndex()
{
    // Must come before the test of searchIndex_, because this call may reset it when it renews the
    // list.
    auto const listed = listedMeetings();
    if (!searchIndex_)
        searchIndex_ = std::make_shared<MeetingSearchIndex const>(*listed);
    return searchIndex_;
}

std::vector<Meeting> MeetingsLibrary::meetings()
{
    ensureCache();
    // Sorts a copy, so the cache keeps the order of the file. The stable sort with a strict
    // comparison keeps equal starts in that order: starts 10, 20, 10 become 20, then the first 10,
    // then the last.
    auto sorted = cache_->meetings;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](Meeting const& a, Meeting const& b) { return a.startedAt > b.startedAt; });
    return sorted;
}

MeetingRetentionPolicy MeetingsLibrary::retentionPolicy()
{
    ensureCache();
    return cache_->retentionPolicy;
}

bool MeetingsLibrary::isAvailable()
{
    if (!store_) {
        return false;
    }
    ensureCache();
    return !loadFailed_;
}

// Common path of every change to the document. `change` receives the freshly read library, an
// iterator to the meeting and the date; whatever it throws is caught here and prevents the write.
template <class Change>
bool MeetingsLibrary::rewrite(std::optional<UUID> const& id, std::string_view successKey, Change&& change)
{
    if (!store_) {
        return false;
    }
    // Starts from the file rather than the cache, so the change applies to what is on disk now and
    // does not bring back older content.
    auto library = loadLibrary();
    if (loadFailed_) {
        return false;
    }
    // Without an `id` this stays at end(), so a change made for the whole library must not
    // dereference it.
    auto found = library.meetings.end();
    if (id) {
        found = std::find_if(library.meetings.begin(), library.meetings.end(),
            [&](Meeting const& meeting) { return meeting.id == *id; });
        if (found == library.meetings.end()) {
            return false;
        }
    }
    bool written = false;
    try {
        auto const& clock = model_.mainExecutor().clock();
        change(library, found, clock.now());
        // Moves the meetings out, so neither the list nor `found` may be used after this. The
        // success message comes only once the write has returned.
        store_->writeLibrary(std::move(library.meetings), library.retentionPolicy, clock.now());
        message = detail::meetingCatalogText(successKey);
        written = true;
    } catch (std::exception const& error) {
        meetingsLibraryLog().error(std::string("l’écriture des réunions a échoué : ") + error.what());
        message = describeMeetingStoreFailure(error);
    }
    // Needed after a failure too: deleteAudio may have removed the audio file before the write
    // failed. The next load then finds the file gone and shows the audio as missing instead of
    // kept.
    invalidate();
    return written;
}

bool MeetingsLibrary::deleteAudio(Meeting const& meeting)
{
    // The audio file goes first, then the document is written. If the deletion throws, the meeting
    // is unchanged and nothing is written.
    return rewrite(meeting.id, "meetings.audio.deleted",
        [this](auto&, auto found, Date now) { store_->deleteAudio(*found, now); });
}

bool MeetingsLibrary::renameSpeaker(
    Meeting const& meeting, UUID const& speakerID, std::optional<std::string> const& name)
{
    return rewrite(meeting.id, "meetings.speakers.renamed",
        [&](auto&, auto found, Date now) { *found = found->renamingSpeaker(speakerID, name, now); });
}

bool MeetingsLibrary::saveRetentionPolicy(MeetingRetentionPolicy const& policy)
{
    // The same write applies the new policy, so a shorter limit drops expired meetings and audio
    // at once, not at some later change.
    return rewrite(std::nullopt, "meetings.retention.saved",
        [&](LoadedMeetingLibrary& library, auto, Date) { library.retentionPolicy = policy; });
}

void MeetingsLibrary::run(Task<void> task) { keep(spawn(model_.mainExecutor(), std::move(task))); }

void MeetingsLibrary::keep(TaskHandle task)
{
    // Finished handles are dropped at each addition, which keeps the list from growing for as long
    // as the library lives.
    std::erase_if(tasks_, [](TaskHandle const& handle) { return handle.isDone(); });
    tasks_.push_back(std::move(task));
}

void MeetingsLibrary::startCapture(MeetingCapturePlan plan, MeetingConsentDraft consent)
{
    if (!recorder_) {
        return;
    }
    // The lambda captures nothing and takes its values as parameters, which are kept in the
    // coroutine frame. Captures would live in the lambda object, a temporary that is gone once
    // this statement ends. The shared pointer keeps the recorder alive during the start.
    keep(spawn(model_.mainExecutor(),
        [](std::shared_ptr<MeetingRecorder> recorder, MeetingCapturePlan plan,
            MeetingConsentDraft consent) -> Task<void> {
            try {
                co_await recorder->start(std::move(plan), std::move(consent));
            } catch (CancelledError const&) {
                // Cancellation passes through so that the task ends as cancelled; other failures
                // are absorbed below.
                throw;
            } catch (std::exception const&) {
                // The recorder publishes its own failure.
            }
        }(recorder_, std::move(plan), std::move(consent))));
}

void MeetingsLibrary::stopCapture()
{
    if (!recorder_) {
        return;
    }
    keep(spawn(
        model_.mainExecutor(), [](MeetingsLibrary& library, std::shared_ptr<MeetingRecorder> recorder) -> Task<void> {
            try {
                co_await recorder->stop();
            } catch (CancelledError const&) {
                throw;
            } catch (std::exception const&) {
                // The recorder publishes its own failure; the list is read again all the same.
            }
            // The recorder may resume this task on another thread, while invalidate touches the
            // cache and signals observers, which belongs to the main actor.
            co_await resumeOn(library.model_.mainExecutor());
            library.invalidate();
        }(*this, recorder_)));
}

void MeetingsLibrary::discardCapture()
{
    if (recorder_) {
        recorder_->discard();
    }
    // Runs without a recorder too, so the pages read the file again in either case.
    invalidate();
}

void MeetingsLibrary::requestPermission(MeetingCapturePermission permission)
{
    if (!recorder_) {
        return;
    }
    keep(spawn(model_.mainExecutor(),
        [](std::shared_ptr<MeetingRecorder> recorder, MeetingCapturePermission permission) -> Task<void> {
            auto permissions = recorder->parts().permissions;
            co_await permissions.request(permission);
            // The answer may arrive on another thread; the recorder's observers are notified only
            // from its main actor.
            co_await resumeOn(*recorder->parts().mainActor);
            recorder->objectChanged().emit();
        }(recorder_, permission)));
}

MeetingQuestionAvailability MeetingsLibrary::questionAvailability(Meeting const& meeting) const
{
    // The order decides which reason is shown when several apply: with an organisation block and
    // no consent, the answer is blockedByOrganization, since giving consent would not help.
    if (cloudDisabledByOrganization()) {
        return MeetingQuestionAvailability::blockedByOrganization;
    }
    if (!cloudConsent()) {
        return MeetingQuestionAvailability::cloudRefused;
    }
    if (meeting.segments.empty()) {
        return MeetingQuestionAvailability::noTranscript;
    }
    return MeetingQuestionAvailability::ready;
}

Task<std::string> MeetingsLibrary::answer(std::string question, Meeting meeting)
{
    model_.mainExecutor().assertCurrent();
    // The qualified name is needed because the member `message` hides the free function. A text
    // means refusal; none means the question may go.
    if (auto const refusal = lumora::message(questionAvailability(meeting))) {
        throw MeetingQuestionError::notPermitted(*refusal);
    }
    auto const* services = model_.account().accountServices();
    if (!services) {
        throw MeetingQuestionError(MeetingQuestionError::Kind::unauthenticated);
    }
    MeetingQuestionClient const client { model_.defaults().stringForKey(backendURLDefaultsKey).value_or("") };
    std::string answered;
    std::exception_ptr failure;
    try {
        answered = co_await client.ask(
            std::move(question), std::move(meeting), services->backendEnvironment(model_.defaults()));
    } catch (...) {
        // The exception is kept and rethrown later because co_await is not allowed inside a catch
        // handler, and the return to the main executor must happen on failure as well.
        failure = std::current_exception();
    }
    // The caller goes on on the main actor, whether the question was answered or not.
    co_await resumeOn(model_.mainExecutor());
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return answered;
}

void MeetingsLibrary::setCalendarEnabled(bool enabled)
{
    // Switching off takes effect at once and also clears the suggested names, so none drawn from
    // the calendar stay on the page.
    if (!enabled) {
        calendarEnabled = false;
        model_.defaults().set(calendarDefaultsKey, false);
        calendarMessage = std::nullopt;
        speakerNameSuggestions = {};
        return;
    }
    if (!calendar_) {
        calendarMessage = detail::meetingCatalogText("meetings.calendar.unavailable");
        return;
    }
    keep(spawn(model_.mainExecutor(),
        [](MeetingsLibrary& library, std::shared_ptr<calendar::MeetingCalendarSource> calendar) -> Task<void> {
            bool const granted = co_await calendar->requestAccess();
            co_await resumeOn(library.model_.mainExecutor());
            // The switch follows the answer to the access request, not the wish of the user: a
            // refusal shows it as off and saves it as off.
            library.calendarEnabled = granted;
            library.model_.defaults().set(calendarDefaultsKey, granted);
            library.calendarMessage
                = detail::meetingCatalogText(granted ? "meetings.calendar.granted" : "meetings.calendar.denied");
        }(*this, calendar_)));
}

std::optional<calendar::MeetingCalendarEvent> MeetingsLibrary::currentCalendarEvent(Date at)
{
    if (!*calendarEnabled || !calendar_) {
        return std::nullopt;
    }
    // The window extends to both sides of `at`: 900 seconds around 10:00 reads the events from
    // 9:45 to 10:15.
    auto const window
        = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(calendarWindowSeconds));
    return calendar::MeetingCalendarEvent::suggestion(
        calendar_->events(at - window, at + window), at, calendarWindowSeconds);
}

std::optional<std::string> MeetingsLibrary::saveSlackWebhook(std::string_view text)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(text);
    auto* services = model_.account().accountServices();
    // Empty text, or text of only whitespace and line breaks, means removal. The keychain comes
    // first, so a failed deletion leaves the published address in place.
    if (trimmed.empty()) {
        if (services) {
            try {
                services->keychain.deleteKeychainValue(KeychainItems::slackWebhookAccount);
            } catch (std::exception const& error) {
                // The address stays in the keychain: saying it was removed would be false.
                return std::string(error.what());
            }
        }
        slackWebhook = std::string();
        message = detail::meetingCatalogText("meetings.slack.cleared");
        return std::nullopt;
    }
    // Checked before anything is stored, so a refused address leaves the previous one in force.
    if (!SlackWebhookClient::validatedWebhookURL(trimmed)) {
        return detail::meetingCatalogText("meetings.slack.invalidURL");
    }
    if (!services) {
        return detail::meetingCatalogText("meetings.slack.failed");
    }
    try {
        // Saved before it is published: if the keychain fails, the page keeps the address that was
        // in use.
        services->keychain.saveKeychainValue(trimmed, KeychainItems::slackWebhookAccount);
    } catch (std::exception const& error) {
        return std::string(error.what());
    }
    slackWebhook = trimmed;
    message = detail::meetingCatalogText("meetings.slack.saved");
    return std::nullopt;
}

MeetingSlackAvailability MeetingsLibrary::slackAvailability(Meeting const& meeting) const
{
    // Blocks and consent come before the address and the content, so the first obstacle is the one
    // reported.
    if (cloudDisabledByOrganization()) {
        return MeetingSlackAvailability::blockedByOrganization;
    }
    if (!cloudConsent()) {
        return MeetingSlackAvailability::cloudRefused;
    }
    if (!SlackWebhookClient::validatedWebhookURL(*slackWebhook)) {
        return MeetingSlackAvailability::missingWebhook;
    }
    // One of the three is enough. A meeting with a transcript but no summary, decision or action
    // item can be questioned, yet has nothing to send.
    if (meeting.summary || !meeting.decisions.empty() || !meeting.actionItems.empty()) {
        return MeetingSlackAvailability::ready;
    }
    return MeetingSlackAvailability::nothingToSend;
}

Task<void> MeetingsLibrary::sendToSlack(Meeting meeting)
{
    model_.mainExecutor().assertCurrent();
    if (auto const refusal = lumora::message(slackAvailability(meeting))) {
        throw MeetingSlackError::notPermitted(*refusal);
    }
    // The availability check gives only a state, so the address is validated again here to obtain
    // the URL itself.
    auto url = SlackWebhookClient::validatedWebhookURL(*slackWebhook);
    auto const* services = model_.account().accountServices();
    if (!url || !services) {
        throw MeetingSlackError::notPermitted(detail::meetingCatalogText("meetings.slack.invalidURL"));
    }
    auto const client = SlackWebhookClient::standard(services->http, services->background);
    std::exception_ptr failure;
    try {
        co_await client.send(meeting, std::move(*url));
    } catch (...) {
        // Kept until the task is back on the main executor, as in answer; the message of success
        // is set only when nothing was thrown.
        failure = std::current_exception();
    }
    co_await resumeOn(model_.mainExecutor());
    if (failure) {
        std::rethrow_exception(failure);
    }
    message = detail::meetingCatalogText("meetings.slack.sent");
}

Task<void> MeetingsLibrary::tasksIdle()
{
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        try {
            // A task that failed or was cancelled must not end the wait for the ones after it, so
            // its exception is dropped here.
            co_await tasks_[i].join();
        } catch (std::exception const&) {
        }
    }
    // The last join may have resumed on another thread; the caller goes on on the main actor.
    co_await resumeOn(model_.mainExecutor());
}

} // namespace lumora
