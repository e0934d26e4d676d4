/*
 * Draws the meetings section: a searchable list, the detail of one meeting, the capture controls
 * and the calendar and Slack settings. At each evaluation ProductPages::Meetings fills a
 * MeetingsPage with values and callbacks of the meetings library; the page's body filters the
 * list, picks the meeting to show and passes both to the list and detail builders. User actions
 * return to the library through the callbacks, while search, choice and sheet state stay in the
 * page. Filtered meetings travel as raw pointers into one shared vector, so closures that use them
 * later must hold that vector too.
 */
#include "ui/pages/meetings/MeetingsPage.hpp"

#include <utility>

#include "app/LumoraModel.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingSearch.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"
#include "ui/pages/meetings/MeetingCaptureSheet.hpp"
#include "ui/pages/meetings/MeetingDetail.hpp"
#include "ui/pages/meetings/MeetingRow.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::View statusLine(std::string text, std::string symbol, ui::Color color)
{
    return ui::label(std::move(text), std::move(symbol))
        .font(ui::Font::system(11))
        .foreground(ui::Paint(color))
        .fixedSize(false, true)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

// Below the search field comes one of three contents: rows when something is listed, an offer to
// record when there are no meetings at all, or a no-result notice. Each pointer in listed must
// point into page.meetings, since the rows take their ownership from that vector.
ui::View listPanel(MeetingsPage const& page, std::vector<Meeting const*> const& listed, Meeting const* selected)
{
    // The search field is added in all three cases, so a search that finds nothing can still be
    // edited or cleared.
    std::vector<ui::View> content {
        ui::View(SearchField { page.search.binding(), componentText("meetings.list.searchPrompt") }),
    };
    if (!listed.empty()) {
        // Pointers into the page's shared list, kept alive by the rows' builders; nothing is copied.
        auto shown = std::make_shared<std::vector<Meeting const*>>(listed);
        auto const all = page.meetings;
        // Taken from the meeting actually shown, not from the stored choice: with nothing chosen
        // yet, the first row is highlighted because its detail is on display.
        auto const selectedID = selected ? std::optional(selected->id) : std::nullopt;
        auto const choice = page.selectedID.binding();
        static std::string const prefix = "meeting-";
        // The column gets an id for each position and a way back from an id to its position. Both
        // directions rely on the same prefix and have to change together.
        content.push_back(ui::lazyColumn(
            shown->size(), [shown](std::size_t i) { return prefix + (*shown)[i]->id.uuidString(); },
            [shown](std::string const& id) -> std::optional<std::size_t> {
                // An id without the prefix, a remainder that is no UUID and a meeting that is not
                // listed all end in no position. The loop tests parsed before its body
                // dereferences it.
                auto const parsed = id.starts_with(prefix) ? UUID::parse(id.substr(prefix.size())) : std::nullopt;
                for (std::size_t i = 0; parsed && i < shown->size(); ++i) {
                    if ((*shown)[i]->id == *parsed)
                        return i;
                }
                return std::nullopt;
            },
            [shown, all, selectedID, choice](std::size_t i) {
                // This shared_ptr points at one meeting but shares ownership of the whole vector,
                // so a row that is still held keeps the full list alive.
                auto const meeting = std::shared_ptr<Meeting const>(all, (*shown)[i]);
                auto const id = meeting->id;
                // A click stores the id rather than the pointer, so the choice still holds when a
                // reloaded list puts the meeting at another address.
                return ui::View(MeetingRow { meeting, selectedID == id, [choice, id] { choice.set(id); } });
            },
            ui::HAlign::leading, 8)
                              .id("meetings-list"));
    } else if (!page.meetings || page.meetings->empty()) {
        // Recording is offered under the same condition as the header's button: the library is
        // available and there is a recorder. Otherwise the notice has neither a button title nor
        // an action.
        auto const canRecord = page.isAvailable && page.recorder;
        auto const open = page.isPresentingNewMeeting.binding();
        content.push_back(InlineEmpty { "person.wave.2", componentText("meetings.list.emptyTitle"),
            componentText("meetings.list.emptyDetail"),
            canRecord ? std::optional(componentText("meetings.capture.title")) : std::nullopt,
            canRecord ? std::function<void()>([open] { open.set(true); }) : nullptr });
    } else {
        // Reached only when meetings exist but none is listed, which takes a search that is not
        // blank.
        content.push_back(InlineEmpty { "magnifyingglass", componentText("meetings.list.noResultTitle"),
            componentText("meetings.list.noResultDetail"), std::nullopt, nullptr });
    }
    // The count is of the listed rows, so a search that leaves 3 of 10 meetings shows 3.
    return Panel { componentText("meetings.list.title"),
        componentText("meetings.list.countRecorded", { { "count", std::to_string(listed.size()) } }), ui::emptyView(),
        ui::column(std::move(content), ui::HAlign::leading, 12) }
        .body()
        .id("meetings-list-panel");
}

// Binds the page's callbacks, which take a meeting, to the one shown, so the detail need not pass
// it. The selected meeting must be an element of page.meetings, or the pointer made here would
// keep the wrong storage alive. A callback the page lacks stays empty in the detail.
ui::View detailOf(MeetingsPage const& page, Meeting const& selected)
{
    // The page's own list keeps the shown meeting alive: nothing is copied.
    auto const meeting = std::shared_ptr<Meeting const>(page.meetings, &selected);
    MeetingDetail detail;
    detail.meeting = meeting;
    detail.onDeleteAudio = page.onDeleteAudio;
    // The callback itself is copied into the closure; capturing the page by reference would leave
    // it dangling once the evaluation is over.
    if (auto const rename = page.onRenameSpeaker)
        detail.onRenameSpeaker
            = [rename, meeting](UUID id, std::string name) { rename(*meeting, id, std::move(name)); };
    detail.nameSuggestions = page.speakerNameSuggestions;
    // Availability is worked out now and stored as a value, so it changes only when the page is
    // evaluated again. The closures around it run later, on a user action.
    if (page.questionAvailability)
        detail.questionAvailability = page.questionAvailability(*meeting);
    // The callback takes its meeting by value, so the task it returns can work on a copy of its
    // own, even after the list is replaced.
    if (auto const ask = page.onAskQuestion)
        detail.onAskQuestion = [ask, meeting](std::string question) { return ask(*meeting, std::move(question)); };
    if (page.slackAvailability)
        detail.slackAvailability = page.slackAvailability(*meeting);
    if (auto const send = page.onSendToSlack)
        detail.onSendToSlack = [send, meeting] { return send(*meeting); };
    detail.run = page.run;
    // Another meeting is another detail: its tab and panels start again.
    return ui::View(detail).id("meeting-detail-" + meeting->id.uuidString());
}

} // namespace

// An active session disables the button, which prevents opening the sheet for a second capture.
// Without a recorder the check is skipped and the button stays enabled; the page shows it only
// with one.
ui::View NewMeetingButton::body() const
{
    return ui::button(componentText("meetings.capture.title"), action)
        .buttonStyle(ui::ButtonStyle::prominent)
        .tint(DesignSystem::accent.resolved())
        .disabled(recorder && recorder->hasActiveSession())
        .id("meetings-new");
}

// A returned text is the reason the save failed, and no text means success. On failure the draft
// stays, so the user can correct what was typed; on success it is dropped and the field shows
// slackWebhook again.
void MeetingIntegrationsPanel::saveWebhook() const
{
    auto const result = onSaveSlackWebhook ? onSaveSlackWebhook(webhookText()) : std::nullopt;
    failure.set(result);
    if (!result)
        draft.set(std::nullopt);
}

ui::View MeetingIntegrationsPanel::body() const
{
    auto const setEnabled = onSetCalendarEnabled;
    auto const enabled = calendarEnabled;
    // The switch reads the value captured at this evaluation and only reports a flip. It shows the
    // new position once the library's value has changed and the panel is built again with it.
    std::vector<ui::View> content {
        SettingRow { componentText("meetings.calendar.title"), std::nullopt, componentText("meetings.calendar.detail"),
            false,
            ui::toggle(componentText("meetings.calendar.title"),
                ui::Binding<bool>([enabled] { return enabled; },
                    [setEnabled](bool on) {
                        if (setEnabled)
                            setEnabled(on);
                    }))
                .id("meetings-calendar-toggle") },
    };
    if (calendarMessage)
        content.push_back(statusLine(*calendarMessage, "calendar", DesignSystem::secondaryText.resolved())
                              .id("meetings-calendar-message"));
    content.push_back(ui::divider().foreground(ui::Paint(DesignSystem::hairline.resolved())));
    content.push_back(FieldLabel { componentText("meetings.slack.title"), componentText("meetings.slack.detail") });
    // The closures run after body has returned, so they hold a copy of the panel instead of its
    // this pointer.
    auto const self = *this;
    // Typing changes only the draft. Clearing the field stores an empty string, which still counts
    // as a draft, so the saved address does not jump back in.
    auto const text = ui::Binding<std::string>(
        [self] { return self.webhookText(); }, [draft = draft.binding()](std::string typed) { draft.set(typed); });
    content.push_back(AdaptiveActionLine { [text] {
                                              return ui::textField(componentText("meetings.slack.hint"), text)
                                                  .accessibilityLabel(componentText("meetings.slack.title"))
                                                  .id("meetings-slack-field");
                                          },
        [self] {
            return ui::button(componentText("meetings.slack.save"), [self] { self.saveWebhook(); })
                .buttonStyle(ui::ButtonStyle::bordered)
                .id("meetings-slack-save");
        } });
    // Editing the text does not remove this message; the next save replaces or clears it.
    if (auto const& shown = *failure)
        content.push_back(
            statusLine(*shown, "exclamationmark.triangle", meetingWarningColor()).id("meetings-slack-failure"));
    return Panel { componentText("meetings.integrations.title"), componentText("meetings.integrations.subtitle"),
        ui::emptyView(), ui::column(std::move(content), ui::HAlign::leading, 12) }
        .body()
        .id("meetings-integrations");
}

// Keeps the order of the input and returns pointers into it, so the result is valid only while
// that vector is neither changed nor destroyed.
std::vector<Meeting const*> MeetingsPage::filteredMeetings(
    std::vector<Meeting> const& meetings, std::string const& search, MeetingSearchIndex const* index)
{
    std::vector<Meeting const*> listed;
    auto const normalized = MeetingSearch::normalizedQuery(search);
    // The index is asked by position, so one with 9 entries cannot serve 10 meetings and the texts
    // are searched directly instead. Only the counts are compared: the caller must pass an index
    // made from this same list.
    if (index && index->size() != meetings.size())
        index = nullptr;
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        // A blank query is decided first and lists every meeting without touching the index or the
        // texts.
        if (normalized.empty()
            || (index ? index->matches(meetings, i, normalized) : MeetingSearch::matchesAny(meetings[i], normalized)))
            listed.push_back(&meetings[i]);
    }
    return listed;
}

// With A, B and C listed and B chosen, a search that leaves A and C shows A; clearing it shows B
// again, because the stored id was not touched. The result is null only for an empty list.
Meeting const* MeetingsPage::selectedMeeting(
    std::vector<Meeting const*> const& listed, std::optional<UUID> const& selectedID)
{
    if (selectedID) {
        for (auto const* meeting : listed) {
            if (meeting->id == *selectedID)
                return meeting;
        }
    }
    return listed.empty() ? nullptr : listed.front();
}

ui::View MeetingsPage::body() const
{
    // A named vector lets the conditional below yield a reference. With a temporary in its place
    // the conditional would copy the list, and the pointers in listed would dangle after that
    // statement.
    static std::vector<Meeting> const none;
    // Held in a local so that the index outlives the raw pointer given to the filter. For a blank
    // search it is null.
    auto const index = searchIndex && !MeetingSearch::normalizedQuery(*search).empty() ? searchIndex() : nullptr;
    auto const listed = filteredMeetings(meetings ? *meetings : none, *search, index.get());
    auto const* selected = selectedMeeting(listed, *selectedID);
    std::vector<ui::View> content;
    if (!isAvailable)
        content.push_back(
            ui::View(InlineEmpty { "externaldrive.badge.xmark", componentText("meetings.unavailable.title"),
                         componentText("meetings.unavailable.detail"), std::nullopt, nullptr })
                .id("meetings-unavailable"));
    // The missing recorder and the unavailable library are reported separately, so both notices
    // can stand on the page together.
    if (recorder)
        content.push_back(MeetingCaptureBanner { recorder, onStopCapture, onDiscardCapture });
    else
        content.push_back(ui::View(InlineEmpty { "mic.slash", componentText("meetings.capture.unavailable.title"),
                                       componentText("meetings.capture.unavailable.detail"), std::nullopt, nullptr })
                              .id("meetings-capture-unavailable"));
    content.push_back(listPanel(*this, listed, selected));
    // No detail is added when the list is empty, be it for lack of meetings or for a search
    // without result.
    if (selected)
        content.push_back(detailOf(*this, *selected));
    content.push_back(MeetingIntegrationsPanel {
        calendarEnabled, calendarMessage, onSetCalendarEnabled, slackWebhook, onSaveSlackWebhook, {}, {} });
    content.push_back(OperationFeedback { message });
    // The same state opens the sheet from the header's button and from the empty list, and closes
    // it from the sheet's own callbacks.
    auto const open = isPresentingNewMeeting.binding();
    auto const header = recorder && isAvailable ? ui::View(NewMeetingButton { recorder, [open] { open.set(true); } })
                                                : ui::emptyView();
    auto sheet = ui::emptyView();
    if (recorder) {
        auto const start = onStartCapture;
        MeetingCaptureSheet made;
        made.recorder = recorder;
        made.retentionPolicy = retentionPolicy;
        // The sheet closes as soon as the start has been handed over, without waiting to learn how
        // the capture goes.
        made.onStart = [start, open](MeetingCapturePlan plan, MeetingConsentDraft consent) {
            if (start)
                start(std::move(plan), consent);
            open.set(false);
        };
        made.onCancel = [open] { open.set(false); };
        made.onRequestPermission = onRequestPermission;
        made.currentCalendarEvent = currentCalendarEvent;
        made.onCalendarSuggestions = onCalendarSuggestions;
        sheet = made;
    }
    return ui::View(ProductPage { componentText("nav.section.meetings"), componentText("nav.subtitle.meetings"),
                        "person.wave.2", header, ui::group(std::move(content)) })
        .sheet(open, sheet)
        .accessibilityIdentifier("page-meetings")
        .id("page-meetings");
}

ui::View ProductPages::Meetings::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // The callbacks below hold this reference, not a copy, so the library must outlive the page
    // and everything that keeps one of its closures.
    auto& library = model->meetingsLibrary();
    // The cache is not published: its drop after a stop, a discard or a rewrite is told as a change of the model.
    ui::detail::recordRead(library.objectChanged());
    MeetingsPage page;
    // Read first: a failed read sets what isAvailable and message report.
    page.meetings = library.listedMeetings();
    page.searchIndex = [&library] { return library.searchIndex(); };
    page.retentionPolicy = library.retentionPolicy();
    page.recorder = library.recorder();
    page.isAvailable = library.isAvailable();
    page.message = *library.message;
    page.onDeleteAudio = [&library](Meeting const& meeting) { library.deleteAudio(meeting); };
    page.onRenameSpeaker = [&library](Meeting const& meeting, UUID id, std::string name) {
        library.renameSpeaker(meeting, id, std::move(name));
    };
    page.questionAvailability = [&library](Meeting const& meeting) { return library.questionAvailability(meeting); };
    // Meeting and question arrive by value and are moved on, so the returned task does not depend
    // on the caller's objects.
    page.onAskQuestion = [&library](Meeting meeting, std::string question) {
        return library.answer(std::move(question), std::move(meeting));
    };
    page.slackAvailability = [&library](Meeting const& meeting) { return library.slackAvailability(meeting); };
    page.onSendToSlack = [&library](Meeting meeting) { return library.sendToSlack(std::move(meeting)); };
    page.run = [&library](Task<void> task) { library.run(std::move(task)); };
    page.speakerNameSuggestions = *library.speakerNameSuggestions;
    page.onStartCapture = [&library](MeetingCapturePlan plan, MeetingConsentDraft consent) {
        library.startCapture(std::move(plan), consent);
    };
    page.onStopCapture = [&library] { library.stopCapture(); };
    page.onDiscardCapture = [&library] { library.discardCapture(); };
    page.onRequestPermission
        = [&library](MeetingCapturePermission permission) { library.requestPermission(permission); };
    page.calendarEnabled = *library.calendarEnabled;
    page.calendarMessage = *library.calendarMessage;
    page.onSetCalendarEnabled = [&library](bool on) { library.setCalendarEnabled(on); };
    // The model's clock at the moment of the call, not of the evaluation.
    page.currentCalendarEvent
        = [&library, model] { return library.currentCalendarEvent(model->mainExecutor().clock().now()); };
    page.onCalendarSuggestions
        = [&library](std::vector<std::string> names) { library.setSpeakerNameSuggestions(std::move(names)); };
    page.slackWebhook = *library.slackWebhook;
    // The returned text goes back unchanged to the integrations panel, which treats it as the
    // failure to display.
    page.onSaveSlackWebhook = [&library](std::string const& text) { return library.saveSlackWebhook(text); };
    return page;
}

} // namespace lumora
