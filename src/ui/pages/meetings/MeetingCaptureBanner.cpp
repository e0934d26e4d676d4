/*
 * Turns the shared recorder's state into up to three kinds of view: a session card, an error line
 * and a line per transcription failure. The body reads the recorder anew at each call and keeps
 * nothing itself, while stop and discard go out through the banner's callbacks. An idle recorder
 * with no error and no failures therefore gives an empty group.
 */
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// Shared by the capture error and the transcription failures, so that they look alike. Callers add
// their own id, and the error also gets its own accessibility label.
ui::View failureLine(std::string text, std::string symbol)
{
    return ui::label(std::move(text), std::move(symbol))
        .font(ui::Font::system(12))
        .foreground(ui::Paint(meetingWarningColor()))
        .fixedSize(false, true)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

// The caller checks for an active session first; here only the finalizing flag is read, and it
// picks the dot's colour, the status text and whether there are buttons.
ui::View sessionCard(MeetingRecorder const& recorder, MeetingCaptureBanner const& banner)
{
    auto const finalizing = *recorder.isFinalizing;
    std::vector<ui::View> items {
        ui::shape(ui::Shape::circle(),
            ui::Paint(finalizing ? DesignSystem::secondaryText.resolved() : DesignSystem::accent.resolved()))
            .frame(8, 8)
            .accessibilityHidden(),
        ui::text(componentText(finalizing ? "meetings.capture.finalizing" : "meetings.capture.recording"))
            .font(ui::Font::system(14, ui::FontWeight::medium))
            .id("meetings-capture-status"),
        ui::spacer(12),
    };
    // A session being finalized can no longer be stopped or discarded from here, so the card
    // shrinks to its dot and status.
    if (!finalizing) {
        items.push_back(ui::button(componentText("meetings.capture.stop"), banner.onStop)
                            .buttonStyle(ui::ButtonStyle::prominent)
                            .tint(DesignSystem::accent.resolved())
                            .id("meetings-capture-stop"));
        auto const discard = componentText("meetings.capture.discard");
        items.push_back(ui::View(
            ConfirmingDestructiveButton { componentText("meetings.capture.discardConfirmTitle"),
                componentText("meetings.capture.discardConfirmMessage"), discard, banner.onDiscard, [discard] {
                    return ui::text(discard);
                } }).id("meetings-capture-discard"));
    }
    return workspaceCard(ui::row(std::move(items), ui::VAlign::center, 12), false)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .id("meetings-capture-card");
}

} // namespace

ui::Color meetingWarningColor() { return ui::Color::rgb(1.0, 0.584, 0.0); }

ui::View MeetingCaptureBanner::body() const
{
    if (!recorder)
        return ui::emptyView();
    std::vector<ui::View> items;
    if (recorder->hasActiveSession())
        items.push_back(sessionCard(*recorder, *this));
    // The description is copied because it serves twice, as the visible text and as the argument
    // of the spoken label.
    if (auto const& error = *recorder->lastError) {
        std::string const description = error->what();
        items.push_back(
            failureLine(description, "exclamationmark.triangle.fill")
                .accessibilityLabel(localizedText("meetings.capture.errorAria", uiLanguageCode(), { description }))
                .id("meetings-capture-error"));
    }
    auto const& failures = *recorder->lastTranscriptionFailures;
    // Failures are plain texts without an identity, so the position makes the id: two equal texts
    // still become meetings-capture-failure-0 and meetings-capture-failure-1.
    for (std::size_t i = 0; i < failures.size(); ++i)
        items.push_back(
            failureLine(failures[i], "text.badge.xmark").id("meetings-capture-failure-" + std::to_string(i)));
    return ui::group(std::move(items));
}

} // namespace lumora
