/*
 * Builds the working parts of a meeting's detail view: the speaker name editor, the Slack sender,
 * the question panel and the transcript row. The views keep what changes in ui::State fields, and
 * body() draws from those. The two slow actions set a busy flag, clear the last failure and hand a
 * coroutine to `run`; the coroutine gets bindings to the same states, writes its outcome through
 * them and clears the busy flag as its last step. Renaming has no such task: it goes straight to
 * the `onRename` callback.
 */
#include "ui/pages/meetings/MeetingDetailPanels.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::View panelCaption(std::string text, ui::Color color)
{
    // The width follows the space offered while the height is the text's own, so a long caption
    // wraps instead of being cut short.
    return ui::text(std::move(text)).font(ui::Font::system(11)).foreground(ui::Paint(color)).fixedSize(false, true);
}

ui::View panelMuted(std::string text) { return panelCaption(std::move(text), DesignSystem::secondaryText.resolved()); }

ui::View filling(ui::View content)
{
    // Claims the whole width on offer, so that narrow content sits at the leading edge instead of
    // being centred or shrinking its card.
    return std::move(content).frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

// The error's own text; `fallbackKey`'s for something that is not an exception.
std::string describe(std::exception_ptr const& error, std::string_view fallbackKey)
{
    // Rethrowing is how the type behind an exception_ptr is reached. The pointer must not be null;
    // `asking` calls this only after it has caught something.
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return componentText(fallbackKey);
    }
}

// The tasks' arguments are their own: they live in the coroutine frame, not in a caller that has returned.
Task<void> sending(std::function<Task<void>()> onSend, ui::Binding<bool> isSending,
    ui::Binding<std::optional<std::string>> failure, ui::Binding<bool> sent)
{
    // The error is carried out of the handler so that success and failure meet below, and the flag
    // is cleared on one path for both.
    std::exception_ptr error;
    try {
        // An empty `onSend` throws std::bad_function_call at this point, so it too ends as a
        // failure instead of escaping the task.
        co_await onSend();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        // Never the transfer's own text: it would show the webhook's secret path.
        failure.set(SlackWebhookClient::describeFailure(error));
    else
        sent.set(true);
    // Comes after the outcome is set, so the button is not enabled again before there is a result
    // to show beside it.
    isSending.set(false);
}

// Same shape as `sending`, but with a value to bring back. The question is a copy taken when the
// task was made, so later edits of the field do not reach it.
Task<void> asking(std::function<Task<std::string>(std::string)> onAsk, std::string question,
    ui::Binding<std::optional<std::string>> answer, ui::Binding<std::optional<std::string>> failure,
    ui::Binding<bool> isAsking)
{
    std::exception_ptr error;
    std::string reply;
    try {
        reply = co_await onAsk(std::move(question));
    } catch (...) {
        error = std::current_exception();
    }
    // A failure also drops the earlier answer, which would otherwise stand beside the message as
    // if it belonged to the question that failed. A success need not touch `failure`, since ask()
    // cleared it before the task began.
    if (error) {
        answer.set(std::nullopt);
        failure.set(describe(error, "meetings.question.failed"));
    } else {
        answer.set(std::move(reply));
    }
    // Until this runs canAsk() is false, which is what keeps a second question from overtaking
    // this one and mixing their results.
    isAsking.set(false);
}

} // namespace

// Whether an entry exists decides, not whether it holds text. For a speaker named "Anna" whose
// field has been emptied, the draft is "" and "" is returned; testing for an empty draft instead
// would put "Anna" back while the user is still typing.
std::string MeetingSpeakersEditor::draftText(Speaker const& speaker) const
{
    auto const& typed = *drafts;
    if (auto const found = typed.find(speaker.id.uuidString()); found != typed.end())
        return found->second;
    return speaker.displayName.value_or("");
}

void MeetingSpeakersEditor::setDraftText(Speaker const& speaker, std::string text) const
{
    // The map is copied, changed and set as a whole, so that the change passes through the state.
    // The other speakers' drafts are carried over unchanged.
    auto next = *drafts;
    next[speaker.id.uuidString()] = std::move(text);
    drafts.set(std::move(next));
}

void MeetingSpeakersEditor::commit(Speaker const& speaker) const
{
    // Reads the draft through the same method as the field, so what is sent is what is shown.
    // Return in an untouched field therefore sends the present display name, or "" for a speaker
    // without one.
    if (onRename)
        onRename(speaker.id, draftText(speaker));
}

void MeetingSpeakersEditor::applySuggestion(std::string const& suggestion, Speaker const& speaker) const
{
    // The draft is written too, because draftText prefers it to the display name: text typed
    // earlier would otherwise go on hiding the name just picked.
    setDraftText(speaker, suggestion);
    if (onRename)
        onRename(speaker.id, suggestion);
}

ui::View MeetingSpeakersEditor::body() const
{
    auto const language = uiLanguageCode();
    std::vector<ui::View> content {
        ui::text(componentText("meetings.speakers.title")).font(ui::Font::system(13, ui::FontWeight::semibold)),
        panelMuted(componentText("meetings.speakers.renameHint")),
    };
    // The closures below outlive this call, so they hold a copy of the editor and not `this`.
    auto const self = *this;
    for (auto const& speaker : participants) {
        auto const id = speaker.id.uuidString();
        // The getter asks draftText each time instead of holding a text, so a picked suggestion
        // appears in the field as well. The setter writes only the draft; the name leaves through
        // commit.
        ui::Binding<std::string> const field([self, speaker] { return self.draftText(speaker); },
            [self, speaker](std::string text) { self.setDraftText(speaker, std::move(text)); });
        std::vector<ui::View> block { ui::row(
            {
                ui::text(speaker.label)
                    .font(ui::Font::system(12, ui::FontWeight::semibold))
                    .foreground(ui::Paint(DesignSystem::accentText.resolved()))
                    .frame(ui::Frame { .minWidth = 96, .alignment = ui::Alignment::leading() }),
                ui::textField(componentText("meetings.speakers.nameHint"), field)
                    .lineLimit(1)
                    .onSubmit([self, speaker] { self.commit(speaker); })
                    .accessibilityLabel(localizedText("meetings.speakers.nameAria", language, { speaker.label }))
                    .id("meeting-speaker-field-" + id),
            },
            ui::VAlign::center, 8) };
        if (!suggestions.empty()) {
            std::vector<ui::View> buttons;
            // A button's id is made of the speaker's id and the suggestion's text, so the same
            // name may be offered to several speakers, but the names in one list must differ for
            // the ids to be unique.
            for (auto const& suggestion : suggestions)
                buttons.push_back(
                    ui::button(suggestion, [self, suggestion, speaker] { self.applySuggestion(suggestion, speaker); })
                        .buttonStyle(ui::ButtonStyle::bordered)
                        .font(ui::Font::system(11))
                        .accessibilityLabel(
                            localizedText("meetings.speakers.suggestionAria", language, { suggestion, speaker.label }))
                        .id("meeting-speaker-suggestion-" + id + "-" + suggestion));
            // Scrolls sideways, so that a long list of names does not widen the editor.
            block.push_back(ui::scroll(ui::row(std::move(buttons), ui::VAlign::center, 4), ui::Axis::horizontal));
        }
        content.push_back(ui::column(std::move(block), ui::HAlign::leading, 4).id("meeting-speaker-" + id));
    }
    return filling(ui::column(std::move(content), ui::HAlign::leading, 8)).id("meeting-speakers");
}

// Does not itself look at `availability` or `isSending`: body() leaves the button out in the one
// case and disables it in the other, and another caller would have to check both first.
void MeetingSlackSender::send() const
{
    isSending.set(true);
    // Both results of the last attempt are cleared, so that an old "sent" or failure is not read
    // as the outcome of this one.
    failure.set(std::nullopt);
    sent.set(false);
    if (run)
        run(sending(onSend, isSending.binding(), failure.binding(), sent.binding()));
}

ui::View MeetingSlackSender::body() const
{
    std::vector<ui::View> content {
        ui::text(componentText("meetings.slack.sendTitle")).font(ui::Font::system(13, ui::FontWeight::semibold)),
    };
    // A message means that sending is refused, and it takes the place of the button. The status
    // lines further down do not depend on it, so the outcome of an earlier send stays visible if
    // Slack becomes unavailable afterwards.
    if (auto const refusal = message(availability)) {
        content.push_back(panelMuted(*refusal).id("meeting-slack-unavailable"));
    } else {
        auto const self = *this;
        content.push_back(panelMuted(componentText("meetings.slack.sendNotice")));
        content.push_back(ui::button(componentText("meetings.slack.send"), [self] { self.send(); })
                              .buttonStyle(ui::ButtonStyle::bordered)
                              .disabled(*isSending)
                              .id("meeting-slack-send"));
    }
    if (*isSending)
        content.push_back(panelMuted(componentText("meetings.slack.sending")).id("meeting-slack-sending"));
    // send() clears both results and the task sets just one of them, so the success line and the
    // failure line do not appear together.
    if (*sent)
        content.push_back(ui::label(componentText("meetings.slack.sent"), "checkmark.circle")
                              .font(ui::Font::system(11))
                              .foreground(ui::Paint(DesignSystem::positive.resolved()))
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-slack-sent"));
    // The first star reads the state and the optional is then the condition; the second star,
    // inside, takes the text out of it.
    if (auto const& shown = *failure)
        content.push_back(ui::label(*shown, "exclamationmark.triangle")
                              .font(ui::Font::system(11))
                              .foreground(ui::Paint(meetingWarningColor()))
                              .fixedSize(false, true)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-slack-failure"));
    return workspaceCard(filling(ui::column(std::move(content), ui::HAlign::leading, 8)), false)
        .id("meeting-slack-sender");
}

bool MeetingQuestionPanel::canAsk() const
{
    // Trimming serves the test alone. A question of two spaces and a line break trims to "" and is
    // refused, while " Who spoke? " passes and goes out with its spaces.
    return availability == MeetingQuestionAvailability::ready && !*isAsking
        && !text::trimmingWhitespaceAndNewlines(*question).empty();
}

void MeetingQuestionPanel::ask() const
{
    // Needed although the button is disabled by the same test: return in the field comes here
    // directly, even when the question is blank.
    if (!canAsk())
        return;
    // Set before the task is handed over, so a second return or click already finds canAsk()
    // false.
    isAsking.set(true);
    failure.set(std::nullopt);
    if (run)
        run(asking(onAsk, *question, answer.binding(), failure.binding(), isAsking.binding()));
}

ui::View MeetingQuestionPanel::body() const
{
    // A refusal replaces the whole panel, including an answer received earlier, unlike the Slack
    // sender, which keeps its last outcome on screen.
    if (auto const refusal = message(availability))
        return filling(ui::View(
            InlineEmpty { "cloud.slash", componentText("meetings.question.title"), *refusal, std::nullopt, nullptr })
                           .id("meeting-question-unavailable"));
    auto const self = *this;
    auto const title = componentText("meetings.question.title");
    std::vector<ui::View> action {
        ui::button(componentText("meetings.question.ask"), [self] { self.ask(); })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .disabled(!canAsk())
            .id("meeting-question-ask"),
    };
    if (*isAsking)
        action.push_back(panelMuted(componentText("meetings.question.pending")).id("meeting-question-pending"));
    std::vector<ui::View> content { workspaceCard(
        filling(ui::column(
            {
                FieldLabel { title, componentText("meetings.question.cloudNotice") },
                ui::textField(componentText("meetings.question.hint"), question.binding())
                    .lineLimit(1)
                    .disabled(*isAsking)
                    .onSubmit([self] { self.ask(); })
                    .accessibilityLabel(title)
                    .id("meeting-question-field"),
                ui::row(std::move(action), ui::VAlign::center, 8),
                panelMuted(componentText("meetings.question.grounded")),
            },
            ui::HAlign::leading, 8)),
        false) };
    // Still drawn while the next question is pending, because ask() leaves `answer` alone; only
    // the end of the task replaces or removes it.
    if (auto const& shown = *answer)
        content.push_back(workspaceCard(filling(ui::column(
                                            {
                                                ui::text(componentText("meetings.question.answerTitle"))
                                                    .font(ui::Font::system(13, ui::FontWeight::semibold)),
                                                ui::text(*shown).font(ui::Font::system(14)).fixedSize(false, true),
                                            },
                                            ui::HAlign::leading, 4)),
            false)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-question-answer"));
    // Added whether or not there is a failure: the optional is passed on as it is, and the
    // component deals with the empty case.
    content.push_back(ui::View(OperationFeedback { *failure }).id("meeting-question-failure"));
    return filling(ui::column(std::move(content), ui::HAlign::leading, 12)).id("meeting-question");
}

// The speaker's name is looked up through the meeting, which must therefore not be null. Digits of
// equal width keep the times from shifting from row to row, the spacer holds name and time at the
// leading edge, and the grouping makes speaker, time and words one accessibility element.
ui::View MeetingSegmentRow::body() const
{
    return filling(ui::column(
                       {
                           ui::row(
                               {
                                   ui::text(segmentSpeakerName(segment, *meeting))
                                       .font(ui::Font::system(12, ui::FontWeight::semibold))
                                       .foreground(ui::Paint(DesignSystem::accentText.resolved())),
                                   ui::text(segmentTimeRangeText(segment))
                                       .font(ui::Font::system(11).withMonospacedDigits())
                                       .foreground(ui::Paint(DesignSystem::secondaryText.resolved())),
                                   ui::spacer(0),
                               },
                               ui::VAlign::center, 8),
                           filling(ui::text(segment.text).font(ui::Font::system(14)).fixedSize(false, true)),
                       },
                       ui::HAlign::leading, 4))
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

} // namespace lumora
