/*
 * Prepares a recording: the form edits the sheet's states, and the free functions turn those
 * states into a blocking reason, a plan and a note. Each build of the body works out the reason
 * afresh and uses it to disable Start, to word its hint and to fill the line under the buttons.
 * Pressing Start hands a plan and a consent draft to the callback; the sheet does not start the
 * recorder itself. The calendar event is fetched when the sheet appears and changes the title only
 * after the user chooses to use it.
 */
#include "ui/pages/meetings/MeetingCaptureSheet.hpp"

#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/json/JsonEnum.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Stepper.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/meetings/MeetingRow.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// Picker tag that stands for no consent basis. It must differ from every raw value of the basis
// enumeration, since the picker's setter relies on its failing to convert.
std::string const noBasisTag = "none";

ui::View sheetCaption(std::string text, double size)
{
    return ui::text(std::move(text))
        .font(ui::Font::system(size))
        .foreground(ui::Paint(DesignSystem::secondaryText.resolved()))
        .fixedSize(false, true);
}

} // namespace

std::string meetingPermissionName(MeetingCapturePermission permission)
{
    return permission == MeetingCapturePermission::microphone ? "Microphone" : "Enregistrement de l'écran";
}

// Pure function of its arguments, so the order of the tests alone settles which text is shown.
// With a dictation running and a permission missing, the dictation text wins.
std::optional<std::string> meetingCaptureBlockingReason(bool sessionActive, bool dictationActive,
    std::vector<MeetingCapturePermission> const& missing, MeetingSource source, MeetingConsentDraft const& consent)
{
    if (sessionActive)
        return componentText("meetings.capture.busy");
    if (dictationActive)
        return componentText("meetings.capture.dictationBusy");
    // Names only the first missing permission; once that one is granted, the next build names the
    // following one, if there is one.
    if (!missing.empty())
        return localizedText(
            "meetings.capture.missingPermission", uiLanguageCode(), { meetingPermissionName(missing.front()) });
    // A basis is needed for any source, the head count only when system audio is involved. With a
    // basis set and a count of 0, the microphone alone passes while system audio is blocked until
    // the count reaches 1.
    if (!consent.basis || (source != MeetingSource::microphone && consent.informedParticipantCount < 1))
        return componentText("meetings.capture.needConsent");
    return std::nullopt;
}

MeetingCapturePlan meetingCapturePlan(std::string const& title, MeetingSource source)
{
    // Trimming serves the blank test only. A title of three spaces becomes the untitled text, but
    // " Budget " goes into the plan with its spaces.
    auto const blank = text::trimmingWhitespaceAndNewlines(title).empty();
    return { blank ? componentText("meetings.capture.untitled") : title, source, std::nullopt };
}

// The first sentence depends on the retention policy alone, the second on the source. Microphone
// only gives one sentence; either source with system audio gives two, joined by a space.
std::string meetingCaptureNote(MeetingRetentionPolicy const& policy, MeetingSource source)
{
    auto note = componentText(policy.keepAudio ? "meetings.capture.audioKept" : "meetings.capture.audioNotKept");
    if (source != MeetingSource::microphone)
        note += " " + componentText("meetings.capture.indicatorNote");
    return note;
}

// Reads the recorder and the sheet's states at the moment of the call. The recorder must be set,
// which the body makes sure of before calling. An unset dictation callback counts as no dictation
// under way.
std::optional<std::string> MeetingCaptureSheet::blockingReason() const
{
    auto const& parts = recorder->parts();
    return meetingCaptureBlockingReason(recorder->hasActiveSession(),
        parts.dictationIsActive && parts.dictationIsActive(), parts.permissions.missingPermissions(*source), *source,
        { *basis, *informedParticipantCount });
}

// Does not ask for the blocking reason again: the disabled state of the Start button is what holds
// the rules, so another caller would have to check first. A negative count is passed on as 0.
void MeetingCaptureSheet::start() const
{
    if (onStart)
        onStart(meetingCapturePlan(*title, *source),
            { *basis, *informedParticipantCount > 0 ? *informedParticipantCount : 0 });
}

// Stores an empty suggestion when there is no callback or no current event, which also clears one
// left from an earlier appearance.
void MeetingCaptureSheet::loadSuggestedEvent() const
{
    suggestedEvent.set(currentCalendarEvent ? currentCalendarEvent() : std::nullopt);
}

// Replaces whatever title was typed, even with an empty one, in which case the plan falls back to
// the untitled text. Remembering the id is what disables the Use button. The attendees' names go
// to the callback; the informed count stays as it was, since being invited is not the same as
// having been informed.
void MeetingCaptureSheet::applySuggestedEvent(calendar::MeetingCalendarEvent const& event) const
{
    title.set(event.title);
    appliedEventID.set(event.id);
    if (onCalendarSuggestions)
        onCalendarSuggestions(event.attendeeNames);
}

ui::View MeetingCaptureSheet::body() const
{
    // Must come before the lines below, which all go through the recorder.
    if (!recorder)
        return ui::emptyView();
    // The button and appearance handlers run after this call has returned, so they hold their own
    // copy of the sheet instead of a reference to it.
    auto const self = *this;
    auto const busy = recorder->hasActiveSession();
    auto const reason = blockingReason();
    auto const missing = recorder->parts().permissions.missingPermissions(*source);

    std::vector<ui::View> form {
        FieldLabel { componentText("meetings.capture.titleField"), std::nullopt },
        ui::textField(componentText("meetings.capture.titleHint"), title.binding())
            .accessibilityLabel(componentText("meetings.capture.titleField"))
            .disabled(busy)
            .id("meetings-sheet-title"),
    };
    // The suggestion is hidden during a session, as the title field is disabled then and should
    // not change through this button either.
    if (auto const& event = *suggestedEvent; event && !busy) {
        // Copied so that the button applies exactly the event displayed, even if the suggestion is
        // replaced before the press. An empty applied id equals no event's id, so the button
        // starts enabled.
        auto const shown = *event;
        form.push_back(workspaceCard(
            SettingRow { shown.title.empty() ? componentText("meetings.calendar.untitledEvent") : shown.title,
                localizedText("meetings.calendar.eventTime", uiLanguageCode(),
                    { meetingDateText(shown.startsAt, text::DateStyle::none, text::DateStyle::shortStyle),
                        std::to_string(shown.attendeeNames.size()) }),
                std::nullopt, false,
                ui::button(componentText("meetings.calendar.use"), [self, shown] { self.applySuggestedEvent(shown); })
                    .buttonStyle(ui::ButtonStyle::bordered)
                    .disabled(*appliedEventID == shown.id)
                    .id("meetings-sheet-use-event") },
            false)
                           .id("meetings-sheet-event"));
    }
    form.push_back(FieldLabel { componentText("meetings.capture.sourceField"), std::nullopt });
    std::vector<ui::PickerOption> sources;
    for (auto const option :
        { MeetingSource::microphone, MeetingSource::systemAudio, MeetingSource::microphoneAndSystemAudio })
        sources.push_back({ std::string(rawValue(option)), meetingSourceLabel(option) });
    // The picker speaks in strings and the state in enumeration values, so the binding converts in
    // both directions through the raw value. A tag that matches no source is ignored and the
    // former choice stays.
    auto const sourceState = source;
    form.push_back(ui::picker(componentText("meetings.capture.sourceField"),
        ui::Binding<std::string>([sourceState] { return std::string(rawValue(*sourceState)); },
            [sourceState](std::string tag) {
                if (auto const chosen = fromRawValue<MeetingSource>(tag))
                    sourceState.set(*chosen);
            }),
        std::move(sources))
                       .disabled(busy)
                       .id("meetings-sheet-source"));
    form.push_back(FieldLabel {
        componentText("meetings.capture.consentField"), componentText("meetings.capture.consentFieldDetail") });
    // The first entry lets the user take a basis back, which blocks Start again.
    std::vector<ui::PickerOption> bases { { noBasisTag, componentText("meetings.capture.consentNone") } };
    for (auto const option :
        { RecordingConsent::Basis::announcedInMeeting, RecordingConsent::Basis::participantsNotifiedInAdvance,
            RecordingConsent::Basis::recordingIndicatorAcknowledged, RecordingConsent::Basis::writtenAgreementOnFile })
        bases.push_back({ std::string(rawValue(option)), consentBasisLabel(option) });
    // Unlike the source binding, a failed conversion is stored here: choosing the tag "none"
    // yields an empty optional, and that is how the basis is cleared.
    auto const basisState = basis;
    form.push_back(ui::picker(componentText("meetings.capture.consentField"),
        ui::Binding<std::string>(
            [basisState] { return *basisState ? std::string(rawValue(**basisState)) : noBasisTag; },
            [basisState](std::string tag) { basisState.set(fromRawValue<RecordingConsent::Basis>(tag)); }),
        std::move(bases))
                       .disabled(busy)
                       .id("meetings-sheet-basis"));
    // One text for both the stepper and the sentence beside it, so the two cannot show different
    // counts.
    auto const count = std::to_string(*informedParticipantCount);
    ui::Stepper stepper;
    stepper.label = componentText("meetings.capture.informedAria");
    stepper.valueText = count;
    stepper.value = informedParticipantCount.binding();
    // The lower bound keeps the stepper from producing a negative count; 0 remains selectable and
    // is enough for a microphone recording.
    stepper.minimum = 0;
    stepper.maximum = 500;
    form.push_back(ui::row({ ui::text(localizedText("meetings.capture.informed", uiLanguageCode(), { count }))
                                   .id("meetings-sheet-informed"),
                               ui::spacer(), ui::View(stepper).fixedSize().disabled(busy).id("meetings-sheet-count") },
        ui::VAlign::center, 8));
    // The list was worked out for the selected source, so picking another source can add or remove
    // rows. It is left out during a session, when the form is locked.
    if (!busy && !missing.empty()) {
        std::vector<ui::View> rows;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            auto const permission = missing[i];
            auto const request = onRequestPermission;
            rows.push_back(SettingRow { meetingPermissionName(permission),
                componentText("meetings.capture.permission.requestHint"), std::nullopt, i > 0,
                ui::button(componentText("meetings.capture.permission.request"),
                    [request, permission] {
                        if (request)
                            request(permission);
                    })
                    .buttonStyle(ui::ButtonStyle::bordered)
                    .id(std::string("meetings-sheet-request-") + std::string(rawValue(permission))) });
        }
        form.push_back(
            workspaceCard(ui::column(std::move(rows), ui::HAlign::center, 0), false).id("meetings-sheet-permissions"));
    }
    form.push_back(sheetCaption(meetingCaptureNote(retentionPolicy, *source), 13).id("meetings-sheet-note"));

    auto const cancel = onCancel;
    // Only the form scrolls, in at most 340 units of height, so the heading and the action buttons
    // stay in view however many rows the form gains.
    std::vector<ui::View> content {
        ui::text(componentText("meetings.capture.title"))
            .font(ui::Font::system(22, ui::FontWeight::semibold))
            .accessibilityTrait("header"),
        ui::scroll(ui::column(std::move(form), ui::HAlign::leading, 12)
                       .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }))
            .frame(ui::Frame { .maxHeight = 340 }),
        ui::divider().foreground(ui::Paint(DesignSystem::hairline.resolved())),
        AdaptiveActionLine { [cancel] {
                                return ui::button(componentText("action.button.cancel"),
                                    [cancel] {
                                        if (cancel)
                                            cancel();
                                    })
                                    .buttonStyle(ui::ButtonStyle::bordered)
                                    .cancelAction()
                                    .id("meetings-sheet-cancel");
                            },
            [self, reason] {
                return ui::button(componentText("meetings.capture.start"), [self] { self.start(); })
                    .buttonStyle(ui::ButtonStyle::prominent)
                    .tint(DesignSystem::accent.resolved())
                    .disabled(reason.has_value())
                    .accessibilityHint(reason.value_or(componentText("meetings.capture.startHint")))
                    .id("meetings-sheet-start");
            } },
    };
    // During a session the reason is not printed here; it still disables Start and is given as its
    // accessibility hint.
    if (reason && !busy)
        content.push_back(ui::label(*reason, "info.circle")
                              .font(ui::Font::system(11))
                              .foreground(ui::Paint(DesignSystem::secondaryText.resolved()))
                              .fixedSize(false, true)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meetings-sheet-reason"));
    return ui::column(std::move(content), ui::HAlign::leading, 12)
        .padding(20)
        .frame(460, std::nullopt)
        .background(ui::Paint(DesignSystem::workspaceBackground.resolved()))
        .onAppear([self] { self.loadSuggestedEvent(); })
        .id("meetings-capture-sheet");
}

} // namespace lumora
