/*
 * Builds the page of one meeting: a header, a line counting its warnings, a tab picker and the
 * content of the selected tab. The picker works with strings, so a tab goes out through its raw
 * value and comes back through the reverse lookup into the tab state, which then selects the
 * branch the body builds. The helpers in the unnamed namespace each make one tab, card or panel
 * from the meeting and drop the parts it has no data for. Renaming, sending, asking and deleting
 * are handed on as callbacks, so nothing here changes the meeting directly.
 */
#include "ui/pages/meetings/MeetingDetail.hpp"

#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"
#include "ui/pages/meetings/MeetingRow.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::Color mutedColor() { return DesignSystem::secondaryText.resolved(); }

ui::View mutedText(std::string text, double size)
{
    return ui::text(std::move(text)).font(ui::Font::system(size)).foreground(ui::Paint(mutedColor()));
}

ui::View card(std::vector<ui::View> children, double spacing)
{
    return workspaceCard(ui::column(std::move(children), ui::HAlign::leading, spacing)
                             .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }),
        false);
}

// For catalogue texts with a single positional argument; numbers have to be turned into text by
// the caller.
std::string formatted(std::string_view key, std::string argument)
{
    return localizedText(key, uiLanguageCode(), { std::move(argument) });
}

ui::View heading(std::string text)
{
    return ui::text(std::move(text)).font(ui::Font::system(13, ui::FontWeight::semibold));
}

// Without segments the placeholder replaces the whole card, so the speakers cannot be renamed
// until there is a transcript, even if participants are already known.
ui::View transcriptTab(MeetingDetail const& detail)
{
    // The row functions below are called as rows are needed, after this function has returned, so
    // they capture this local by value; a reference to it would dangle.
    auto const meeting = detail.meeting;
    if (meeting->segments.empty())
        return ui::View(InlineEmpty { "text.append", componentText("meetings.segments.pendingTitle"),
                            componentText("meetings.segments.pendingDetail"), std::nullopt, nullptr })
            .id("meeting-segments-pending");
    std::vector<ui::View> content {
        mutedText(formatted("meetings.segments.count", std::to_string(meeting->segments.size())), 11)
            .id("meeting-segments-count"),
    };
    // The divider belongs to the editor: without participants both are left out and the count is
    // followed directly by the segments.
    if (!meeting->participants.empty()) {
        content.push_back(
            MeetingSpeakersEditor { meeting->participants, detail.nameSuggestions, detail.onRenameSpeaker, {} });
        content.push_back(ui::divider().foreground(ui::Paint(DesignSystem::hairline.resolved())));
    }
    // A long transcript builds only the rows in view.
    content.push_back(ui::lazyColumn(
        meeting->segments.size(),
        [meeting](std::size_t i) { return "meeting-segment-" + meeting->segments[i].id.uuidString(); },
        [meeting](std::size_t i) {
            return ui::View(MeetingSegmentRow { meeting, meeting->segments[i] });
        },
        ui::HAlign::leading, 12)
                          .id("meeting-segments"));
    return card(std::move(content), 12).accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

// Takes the summary by reference and copies what it shows into the views; the caller tests that
// there is one.
ui::View summaryCard(Summary const& summary)
{
    std::vector<ui::View> content;
    // The notice comes first, so that a reader learns of the cloud origin before the text itself.
    // Other origins get no line.
    if (summary.origin == Summary::Origin::cloud)
        content.push_back(ui::label(componentText("meetings.summary.cloudNotice"), "cloud")
                              .font(ui::Font::system(12))
                              .foreground(ui::Paint(meetingWarningColor()))
                              .fixedSize(false, true)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-summary-cloud"));
    content.push_back(ui::text(summary.overview).font(ui::Font::system(14)).fixedSize(false, true));
    // Key points have no id of their own, so the position supplies it, starting with
    // meeting-summary-point-0. Inserting a point shifts the ids of those after it.
    for (std::size_t i = 0; i < summary.keyPoints.size(); ++i)
        content.push_back(ui::label(summary.keyPoints[i], "circle.fill")
                              .font(ui::Font::system(12))
                              .foreground(ui::Paint(mutedColor()))
                              .fixedSize(false, true)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-summary-point-" + std::to_string(i)));
    content.push_back(mutedText(formatted("meetings.summary.generatedAt", meetingStartText(summary.generatedAt)), 11));
    return card(std::move(content), 8).id("meeting-summary-card");
}

// The caller leaves this card out when there are no items, as it would otherwise show a heading
// alone. Each row stacks the item's text over whichever of assignee and due date are known.
ui::View actionItemsCard(Meeting const& meeting)
{
    std::vector<ui::View> content { heading(componentText("meetings.actions.title")) };
    for (auto const& item : meeting.actionItems) {
        std::vector<ui::View> lines { ui::text(item.text).font(ui::Font::system(14)).fixedSize(false, true) };
        // The lookup gives null when it finds no speaker; the line is then dropped and the item
        // itself stays.
        if (auto const* assignee = meeting.speaker(item.assigneeSpeakerID))
            lines.push_back(mutedText(formatted("meetings.actions.assignee", assignee->effectiveName()), 11));
        // Formatted with a date style and no time style, so a due date shows the day alone.
        if (item.dueDate)
            lines.push_back(
                mutedText(formatted("meetings.actions.dueDate",
                              meetingDateText(*item.dueDate, text::DateStyle::mediumStyle, text::DateStyle::none)),
                    11));
        // Combining the parts makes the symbol, text, assignee and date one accessibility element.
        // The id comes from the item, so it survives a change of order, unlike the numbered key
        // points.
        content.push_back(ui::row(
            {
                ui::symbol(item.isDone ? "checkmark.circle.fill" : "circle")
                    .foreground(ui::Paint(item.isDone ? DesignSystem::positive.resolved() : mutedColor())),
                ui::column(std::move(lines), ui::HAlign::leading, 4),
                ui::spacer(0),
            },
            ui::VAlign::top, 8)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-action-" + item.id.uuidString()));
    }
    return card(std::move(content), 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .id("meeting-actions-card");
}

// Like the action items, but each row may open with the moment of the decision. The caller skips
// the card when there are no decisions.
ui::View decisionsCard(Meeting const& meeting)
{
    std::vector<ui::View> content { heading(componentText("meetings.decisions.title")) };
    for (auto const& decision : meeting.decisions) {
        std::vector<ui::View> items;
        // Tests whether a time is present, not its value: a decision at second 0 still gets its
        // timecode. Digits of equal width and the minimum width of 52 line up the texts of timed
        // decisions; one without a time starts at the left edge.
        if (decision.atSeconds)
            items.push_back(mutedText(meetingTimecode(*decision.atSeconds), 11)
                                .font(ui::Font::system(11).withMonospacedDigits())
                                .frame(ui::Frame { .minWidth = 52, .alignment = ui::Alignment::leading() })
                                .id("meeting-decision-time-" + decision.id.uuidString()));
        std::vector<ui::View> lines { ui::text(decision.text).font(ui::Font::system(14)).fixedSize(false, true) };
        // As with an assignee, a speaker who cannot be found costs only this line.
        if (auto const* by = meeting.speaker(decision.decidedBySpeakerID))
            lines.push_back(mutedText(formatted("meetings.decisions.decidedBy", by->effectiveName()), 11));
        items.push_back(ui::column(std::move(lines), ui::HAlign::leading, 4));
        items.push_back(ui::spacer(0));
        content.push_back(ui::row(std::move(items), ui::VAlign::top, 8)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-decision-" + decision.id.uuidString()));
    }
    return card(std::move(content), 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .id("meeting-decisions-card");
}

// Shows the cards that have content in a fixed order: summary, actions, decisions. The Slack
// sender follows in either case, also under the placeholder.
ui::View summaryTab(MeetingDetail const& detail)
{
    auto const& meeting = *detail.meeting;
    std::vector<ui::View> content;
    // All three must be missing for the placeholder. A meeting with a single decision and no
    // summary shows just the decisions card.
    if (!meeting.summary && meeting.actionItems.empty() && meeting.decisions.empty()) {
        content.push_back(ui::View(InlineEmpty { "text.quote", componentText("meetings.summary.emptyTitle"),
                                       componentText("meetings.summary.emptyDetail"), std::nullopt, nullptr })
                              .id("meeting-summary-empty"));
    } else {
        std::vector<ui::View> cards;
        if (meeting.summary)
            cards.push_back(summaryCard(*meeting.summary));
        if (!meeting.actionItems.empty())
            cards.push_back(actionItemsCard(meeting));
        if (!meeting.decisions.empty())
            cards.push_back(decisionsCard(meeting));
        content.push_back(ui::column(std::move(cards), ui::HAlign::leading, 16));
    }
    content.push_back(MeetingSlackSender { detail.slackAvailability, detail.onSendToSlack, detail.run, {}, {}, {} });
    return ui::column(std::move(content), ui::HAlign::leading, 16);
}

// Combines facts about the kept file with its removal. The size and expiry lines depend on the
// file's details, the button on the retention state, and the sentence about the transcript is
// shown regardless.
ui::View audioPanel(MeetingDetail const& detail)
{
    auto const meeting = detail.meeting;
    // May be null when no file is kept, hence the pointer test before each optional detail. A file
    // of unknown size or without an expiry simply loses that line.
    auto const* retained = meeting->audio.retainedFile();
    std::vector<ui::View> content;
    if (retained && retained->byteCount)
        content.push_back(mutedText(formatted("meetings.audio.size", meetingFileSizeText(*retained->byteCount)), 12)
                              .id("meeting-audio-size"));
    if (retained && retained->expiresAt)
        content.push_back(mutedText(formatted("meetings.audio.expires", meetingStartText(*retained->expiresAt)), 12)
                              .id("meeting-audio-expires"));
    content.push_back(mutedText(componentText("meetings.audio.transcriptSurvives"), 12).fixedSize(false, true));
    if (meeting->audio.isRetained()) {
        // The removal runs only after the user confirms, when this function has long returned, so
        // the callback and the meeting are captured by value. An unset callback makes confirming
        // do nothing.
        auto const remove = detail.onDeleteAudio;
        auto const label = componentText("meetings.audio.delete");
        content.push_back(
            ui::View(ConfirmingDestructiveButton { componentText("meetings.audio.deleteConfirmTitle"),
                         componentText("meetings.audio.deleteConfirmMessage"), label,
                         [remove, meeting] {
                             if (remove)
                                 remove(*meeting);
                         },
                         [label] { return ui::text(label); } })
                .accessibilityLabel(componentText("meetings.audio.deleteAria", { { "title", meeting->title } }))
                .id("meeting-audio-delete"));
    }
    return Panel { componentText("meetings.audio.title"), audioRetentionLabel(meeting->audio), ui::emptyView(),
        ui::column(std::move(content), ui::HAlign::leading, 8) }
        .body()
        .id("meeting-audio-panel");
}

} // namespace

// The order here is the order of the picker's segments. The reverse lookup searches this list too,
// so a tab missing from it would have no segment and could not be selected by its raw value.
std::vector<MeetingDetail::Tab> MeetingDetail::allTabs()
{
    return { Tab::transcript, Tab::summary, Tab::question, Tab::privacy };
}

// These strings serve as picker tags and as the end of the content's id. They have to be distinct,
// because the reverse lookup returns the first match.
std::string_view MeetingDetail::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::transcript:
        return "transcript";
    case Tab::summary:
        return "summary";
    case Tab::question:
        return "question";
    case Tab::privacy:
        return "privacy";
    }
    // Reached only by a value outside the enumeration, which is treated as the transcript.
    return "transcript";
}

// Inverse of the raw value, found by comparing with each tab in turn: "summary" gives the summary
// tab, while "Summary" or an empty string gives none, as case counts.
std::optional<MeetingDetail::Tab> MeetingDetail::tabFrom(std::string_view raw)
{
    for (auto const tab : allTabs()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

// The text shown on the segment, kept apart from the raw value so that a change of language does
// not alter tags or ids.
std::string MeetingDetail::title(Tab tab)
{
    switch (tab) {
    case Tab::transcript:
        return componentText("meetings.segments.title");
    case Tab::summary:
        return componentText("meetings.summary.title");
    case Tab::question:
        return componentText("meetings.question.tab");
    case Tab::privacy:
        return componentText("meetings.privacy.title");
    }
    return {};
}

// Start, duration and source, in that order, with a middle dot between them.
std::string MeetingDetail::subtitle(Meeting const& meeting)
{
    return meetingStartText(meeting.startedAt) + " · " + meetingDurationText(meeting) + " · "
        + meetingSourceLabel(meeting.source);
}

// The header and the tabs are always built for a meeting; of the tab contents only the selected
// one is, through the switch on the tab state.
ui::View MeetingDetail::body() const
{
    // Must stay ahead of everything else, since the code below and the tab helpers dereference the
    // meeting without a test.
    if (!meeting)
        return ui::emptyView();
    std::vector<ui::View> content {
        ui::column(
            {
                ui::text(meeting->title).font(ui::Font::system(18, ui::FontWeight::semibold)).fixedSize(false, true),
                mutedText(subtitle(*meeting), 13).id("meeting-detail-subtitle"),
            },
            ui::HAlign::leading, 4)
            .accessibilityGrouping(ui::Accessibility::Grouping::combine)
            .id("meeting-detail-header"),
    };
    // The warnings are computed once and only their number appears here; without any, the line is
    // left out rather than showing a zero.
    if (auto const warnings = meeting->warnings(); !warnings.empty())
        content.push_back(ui::label(formatted("meetings.privacy.warningSubtitle", std::to_string(warnings.size())),
            "exclamationmark.triangle.fill")
                              .font(ui::Font::system(13, ui::FontWeight::medium))
                              .foreground(ui::Paint(meetingWarningColor()))
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .id("meeting-detail-warnings"));
    std::vector<ui::PickerOption> options;
    for (auto const each : allTabs())
        options.push_back({ std::string(rawValue(each)), title(each) });
    // The binding is captured by value, as the picker calls these functions after the body has
    // returned.
    auto const stored = tab.binding();
    ui::Binding<std::string> const selection([stored] { return std::string(rawValue(stored.get())); },
        [stored](std::string const& chosen) {
            // A tag that belongs to no tab leaves the selection unchanged, so the stored state
            // always receives a real tab from here.
            if (auto const chosenTab = tabFrom(chosen))
                stored.set(*chosenTab);
        });
    content.push_back(ui::picker("", selection, std::move(options), ui::PickerStyle::segmented).id("meeting-tabs"));
    // The selected tab's content alone: a hidden tab's panels start again when it is shown.
    std::vector<ui::View> shown;
    // A new tab needs its own case here as well as in the list, the raw values and the titles;
    // otherwise its segment would open an empty column.
    switch (*tab) {
    case Tab::transcript:
        shown.push_back(transcriptTab(*this));
        break;
    case Tab::summary:
        shown.push_back(summaryTab(*this));
        break;
    case Tab::question:
        shown.push_back(MeetingQuestionPanel { questionAvailability, onAskQuestion, run, {}, {}, {}, {} });
        break;
    case Tab::privacy:
        // The privacy tab is the one made of two parts, the notice above and the audio panel
        // below.
        shown.push_back(MeetingPrivacyNotice { *meeting });
        shown.push_back(audioPanel(*this));
        break;
    }
    // The id carries the tab, for example meeting-tab-privacy, so the content of one tab is never
    // identified as that of another.
    content.push_back(ui::column(std::move(shown), ui::HAlign::leading, 12)
                          .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                          .id("meeting-tab-" + std::string(rawValue(*tab))));
    return ui::column(std::move(content), ui::HAlign::leading, 12)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
        .id("meeting-detail");
}

} // namespace lumora
