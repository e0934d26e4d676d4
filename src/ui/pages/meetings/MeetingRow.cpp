/*
 * Draws one meeting as a selectable list row and, separately, the notice about a meeting's
 * privacy, and turns dates into text for both. What they show is worked out from the meeting on
 * each body() call: its warnings and the state of its audio decide which pills, lines and colours
 * appear. Dates pass through a small cache of formatters, one per thread, looked up by locale,
 * styles and time zone.
 */
#include "ui/pages/meetings/MeetingRow.hpp"

#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FlowLayout.hpp"

namespace lumora {

namespace {

ui::View mutedRowText(std::string text, double size)
{
    return ui::text(std::move(text))
        .font(ui::Font::system(size))
        .foreground(ui::Paint(DesignSystem::secondaryText.resolved()));
}

std::string warningBadge(std::size_t count)
{
    return localizedText("meetings.list.warningBadge", uiLanguageCode(), { std::to_string(count) });
}

// An icon and its text, read out as one element. The text wraps to the width offered and keeps its
// full height, so a long warning is not cut off.
ui::View noticeLine(std::string text, std::string symbol, ui::Color color)
{
    return ui::label(std::move(text), std::move(symbol))
        .font(ui::Font::system(14))
        .foreground(ui::Paint(color))
        .fixedSize(false, true)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

ui::View consentLine(std::string text, ui::Color color)
{
    return ui::text(std::move(text)).font(ui::Font::system(12)).foreground(ui::Paint(color)).fixedSize(false, true);
}

} // namespace

std::string meetingDateText(Date date, text::DateStyle dateStyle, text::DateStyle timeStyle)
{
    // Making a formatter costs far more than formatting: the last few made are kept, by what they were made for.
    struct Made {
        std::string locale;
        text::DateStyle dateStyle;
        text::DateStyle timeStyle;
        std::string timeZone;
        text::LocalizedDateFormatter formatter;
    };
    // One list per thread, so the search and the changes below need no lock and no formatter is
    // shared between threads.
    thread_local std::vector<Made> made;
    // Locale and zone are read on every call, not once, so a change of either takes effect with
    // the next date. Entries made for the old values simply stop matching and are pushed out in
    // time.
    auto const locale = ui::environment(ui::env::locale);
    auto const zone = text::currentTimeZoneId();
    for (auto const& each : made) {
        if (each.locale == locale && each.dateStyle == dateStyle && each.timeStyle == timeStyle
            && each.timeZone == zone)
            return each.formatter.format(date);
    }
    // A zone that cannot be used makes create throw, and the date is then shown in UTC instead of
    // not at all. The second create is not guarded: if it fails too, for instance because of the
    // locale, the exception reaches the caller.
    auto formatter = [&] {
        try {
            return text::LocalizedDateFormatter::create(locale, dateStyle, timeStyle, zone);
        } catch (std::exception const&) {
            return text::LocalizedDateFormatter::create(locale, dateStyle, timeStyle, "UTC");
        }
    }();
    // Formatted before the formatter is moved into the list, after which the local one must not be
    // used.
    auto text = formatter.format(date);
    // Holds eight entries at most. The ninth combination drops the one made first, however
    // recently that was used.
    if (made.size() >= 8)
        made.erase(made.begin());
    // Stored under the zone that was asked for, even when the formatter fell back to UTC. The next
    // call with that zone then finds it here instead of failing and falling back again.
    made.push_back({ locale, dateStyle, timeStyle, zone, std::move(formatter) });
    return text;
}

std::string meetingStartText(Date date)
{
    return meetingDateText(date, text::DateStyle::mediumStyle, text::DateStyle::shortStyle);
}

// Selection is tested before hovering, so moving the pointer over the selected row does not change
// its colour.
ui::Color MeetingRow::backgroundColor(bool selected, bool hovering)
{
    if (selected)
        return DesignSystem::accent.resolved().opacity(0.095);
    if (hovering)
        return DesignSystem::primary.resolved().opacity(0.045);
    return DesignSystem::cardSurface.resolved();
}

// The label for the whole row, which is a single accessibility element. It gives title, start,
// duration, audio and the number of warnings; the source and the in-progress pill are not part of
// it.
std::string MeetingRow::accessibilitySummary() const
{
    // The local hides the member of the same name. The pointer is followed without a test, so a
    // row must be given a meeting.
    auto const& meeting = *this->meeting;
    std::vector<std::string> parts { meeting.title, meetingStartText(meeting.startedAt), meetingDurationText(meeting),
        audioRetentionLabel(meeting.audio) };
    if (auto const warnings = meeting.warnings(); !warnings.empty())
        parts.push_back(warningBadge(warnings.size()));
    std::string joined;
    for (auto const& part : parts) {
        // The separator depends on the text so far, not on the position: with an empty title the
        // result begins with the start time and not with " · ".
        if (!joined.empty())
            joined += " · ";
        joined += part;
    }
    return joined;
}

ui::View MeetingRow::body() const
{
    auto const& meeting = *this->meeting;
    auto const warnings = meeting.warnings();
    // Source and audio have a pill in every row; the in-progress and warning pills are added only
    // when they apply. For audio, only the missing state asks for attention, and all others show
    // as ready.
    std::vector<ui::View> pills {
        StatusPill { meetingSourceLabel(meeting.source), StatusPillTone::info },
        StatusPill { audioRetentionLabel(meeting.audio),
            meeting.audio.state() == MeetingAudioRetention::State::missing ? StatusPillTone::attention
                                                                           : StatusPillTone::ready },
    };
    if (meeting.isInProgress())
        pills.push_back(StatusPill { componentText("meetings.list.inProgress"), StatusPillTone::info });
    if (!warnings.empty())
        pills.push_back(StatusPill { warningBadge(warnings.size()), StatusPillTone::attention });

    // The duration keeps its own width, so a long title has to wrap, to two lines at most, instead
    // of squeezing it. The shared baseline lines the small duration up with the title's first
    // line.
    auto const heading = ui::row(
        {
            ui::text(meeting.title).font(ui::Font::system(15, ui::FontWeight::semibold)).lineLimit(2),
            ui::spacer(8),
            mutedRowText(meetingDurationText(meeting), 12)
                .font(ui::Font::system(12).withMonospacedDigits())
                .fixedSize()
                .id("meeting-row-duration"),
        },
        ui::VAlign::firstTextBaseline, 12);
    // One shape for fill, clipping, outline and hit area, so that what can be clicked is exactly
    // the card that is seen, its empty parts included.
    auto const shape = ui::Shape::rounded(12);
    // The order of the modifiers matters: the frame widens the content first, the padding is added
    // inside the card, and only then does the background cover both.
    auto const label
        = ui::column({ heading, mutedRowText(meetingStartText(meeting.startedAt), 11),
                         ui::customLayout(std::make_shared<FlowLayout>(8, 4, ui::VAlign::center), std::move(pills)) },
            ui::HAlign::leading, 8)
              .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
              .padding(16)
              .background(ui::Paint(backgroundColor(selected, *hovering)), shape)
              .clip(shape)
              .innerStroke(shape,
                  ui::Paint(
                      selected ? DesignSystem::accent.resolved().opacity(0.52) : DesignSystem::hairline.resolved()))
              .hitArea(shape);
    // The handler outlives this call, so it holds a binding and not `this`. Setting it changes the
    // state from which the background colour is chosen above.
    auto const hover = hovering.binding();
    return ui::button(label, action)
        .buttonStyle(ui::ButtonStyle::plain)
        .onHover([hover](bool inside) { hover.set(inside); })
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(accessibilitySummary())
        .accessibilityHint(componentText("meetings.list.openHint"))
        .selected(selected)
        .id("meeting-" + meeting.id.uuidString());
}

// Shows either the warnings or a single all-clear line, then the audio and the consent details in
// both cases.
ui::View MeetingPrivacyNotice::body() const
{
    auto const language = uiLanguageCode();
    auto const warnings = meeting.warnings();
    auto const muted = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> content;
    if (!warnings.empty()) {
        std::vector<ui::View> lines;
        // The ids use the position, so two warnings with the same wording still get different
        // ones. The spoken label puts the text into a phrase of its own, since the icon's meaning
        // is otherwise only visible.
        for (std::size_t i = 0; i < warnings.size(); ++i)
            lines.push_back(
                noticeLine(warnings[i], "exclamationmark.triangle.fill", meetingWarningColor())
                    .accessibilityLabel(localizedText("meetings.privacy.warningAria", language, { warnings[i] }))
                    .id("meeting-privacy-warning-" + std::to_string(i)));
        content.push_back(ui::column(std::move(lines), ui::HAlign::leading, 12)
                              .accessibilityGrouping(ui::Accessibility::Grouping::contain));
    } else {
        content.push_back(noticeLine(
            componentText("meetings.privacy.clear"), "checkmark.shield.fill", DesignSystem::positive.resolved())
                              .id("meeting-privacy-clear"));
    }
    content.push_back(ui::divider().foreground(ui::Paint(DesignSystem::hairline.resolved())));
    // Missing audio is coloured as a warning here by its own test, whether or not the list above
    // mentions it.
    auto const missing = meeting.audio.state() == MeetingAudioRetention::State::missing;
    content.push_back(noticeLine(meeting.audio.detail(), "waveform", missing ? meetingWarningColor() : muted)
                          .id("meeting-privacy-audio"));
    auto const& consent = meeting.consent;
    // The lines stay separate accessibility elements under a header, unlike the row, which is read
    // as one. The indicator line alone can take the warning colour, when the indicator was not
    // shown.
    content.push_back(ui::column(
        {
            ui::text(componentText("meetings.privacy.consentTitle"))
                .font(ui::Font::system(12, ui::FontWeight::semibold))
                .accessibilityTrait("header"),
            consentLine(consentBasisLabel(consent.basis), muted),
            consentLine(
                localizedText("meetings.privacy.consentObtained", language, { meetingStartText(consent.obtainedAt) }),
                muted),
            consentLine(localizedText("meetings.privacy.consentInformed", language,
                            { std::to_string(consent.informedParticipantCount) }),
                muted),
            consentLine(componentText(consent.persistentIndicatorShown ? "meetings.privacy.indicatorShown"
                                                                       : "meetings.privacy.indicatorMissing"),
                consent.persistentIndicatorShown ? muted : meetingWarningColor())
                .id("meeting-privacy-indicator"),
        },
        ui::HAlign::leading, 4)
                          .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                          .accessibilityGrouping(ui::Accessibility::Grouping::contain));
    // Counts the same list that produced the lines above, so the number in the subtitle agrees
    // with the warnings shown.
    auto const subtitle = warnings.empty()
        ? componentText("meetings.privacy.clearSubtitle")
        : localizedText("meetings.privacy.warningSubtitle", language, { std::to_string(warnings.size()) });
    return Panel { componentText("meetings.privacy.title"), subtitle, ui::emptyView(),
        ui::column(std::move(content), ui::HAlign::leading, 12) }
        .body()
        .id("meeting-privacy-notice");
}

} // namespace lumora
