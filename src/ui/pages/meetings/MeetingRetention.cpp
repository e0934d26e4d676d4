/*
 * Shows the meeting retention settings and turns each change of a control into a complete new
 * policy. The pickers work on string tags, so a day count is written as a tag for the menu and
 * parsed back when an option is chosen. The chosen value then replaces one field in a copy of the
 * policy the panel was built with, both day counts are clamped, and the result goes to `onChange`.
 * The section connects this to a MeetingsLibrary, which supplies the policy and saves each new
 * one.
 */
#include "ui/pages/meetings/MeetingRetention.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using RetentionDays = MeetingRetentionPanel::Days;

std::string retentionText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// No limit and zero days need different tags: none gives "none", 0 gives "0" and 30 gives "30".
// retentionDaysOfTag must be able to read whatever is written here.
std::string retentionTag(RetentionDays days) { return days ? std::to_string(*days) : std::string("none"); }

RetentionDays retentionDaysOfTag(std::string const& tag)
{
    if (tag == "none")
        return std::nullopt;
    try {
        // std::stoll throws for text that does not start with a number and for one too large for
        // its type; both end as none, the same as the "none" tag.
        return std::stoll(tag);
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// The choices in order; a stored count that is none of them is offered last, so that the menu shows it until
// another is picked.
template <std::size_t N>
std::vector<ui::PickerOption> retentionOptions(
    std::array<RetentionDays, N> const& choices, RetentionDays current, std::string_view unsetKey)
{
    std::vector<ui::PickerOption> listed;
    for (auto const days : choices)
        listed.push_back({ retentionTag(days), retentionDaysText(days, unsetKey) });
    // With 45 days stored and choices of none, 365, 90, 30, 7 and 0, a seventh option tagged "45"
    // is added; without it the picker's selection would match no option. The count is compared as
    // stored, so a negative one is listed too.
    if (std::ranges::find(choices, current) == choices.end())
        listed.push_back({ retentionTag(current), retentionDaysText(current, unsetKey) });
    return listed;
}

// One picker row. `unsetKey` names the text for a count of none, which differs by row: unlimited
// for the transcript, the same as the transcript for audio.
template <std::size_t N>
ui::View retentionDaysRow(std::string_view titleKey, std::string_view unsetKey,
    std::array<RetentionDays, N> const& choices, RetentionDays current, bool separator,
    std::function<void(RetentionDays)> choose, std::string id)
{
    auto const title = retentionText(titleKey);
    // The getter returns the count the row was built with, so a pick does not move the selection
    // by itself; that happens when the panel is built again with the new policy.
    ui::Binding<std::string> selection(
        [current] { return retentionTag(current); }, [choose](std::string tag) { choose(retentionDaysOfTag(tag)); });
    auto const control = ui::picker(title, selection, retentionOptions(choices, current, unsetKey))
                             .fixedSize()
                             .accessibilityLabel(title)
                             .id(std::move(id));
    return SettingRow { title, retentionDaysText(current, unsetKey), std::nullopt, separator, control };
}

ui::View retentionNote(std::string_view key, std::string symbol)
{
    auto const text = retentionText(key);
    return ui::label(text, std::move(symbol))
        .font(ui::Font::system(11))
        .foreground(DesignSystem::secondaryText.resolved())
        .fixedSize(false, true)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(text);
}

} // namespace

RetentionDays MeetingRetentionPanel::clamped(RetentionDays days)
{
    if (!days)
        return std::nullopt;
    // The type is spelled out because a 64-bit count and the int literal 0 would not deduce to one
    // type. A count of -3 becomes 0, and 30 stays 30.
    return std::max<std::int64_t>(*days, 0);
}

MeetingRetentionPolicy MeetingRetentionPanel::withTranscriptDays(MeetingRetentionPolicy policy, RetentionDays days)
{
    policy.transcriptRetentionDays = clamped(days);
    // The field that was not edited is clamped as well, so any change removes a negative count
    // left in the policy: transcript 30 and audio -2, changed to 7 transcript days, gives 7 and 0.
    policy.audioRetentionDays = clamped(policy.audioRetentionDays);
    return policy;
}

MeetingRetentionPolicy MeetingRetentionPanel::withKeepAudio(MeetingRetentionPolicy policy, bool keep)
{
    // Switching audio off leaves its day count in the policy, so switching it on again brings back
    // the earlier choice.
    policy.keepAudio = keep;
    policy.transcriptRetentionDays = clamped(policy.transcriptRetentionDays);
    policy.audioRetentionDays = clamped(policy.audioRetentionDays);
    return policy;
}

MeetingRetentionPolicy MeetingRetentionPanel::withAudioDays(MeetingRetentionPolicy policy, RetentionDays days)
{
    policy.audioRetentionDays = clamped(days);
    policy.transcriptRetentionDays = clamped(policy.transcriptRetentionDays);
    return policy;
}

ui::View MeetingRetentionPanel::body() const
{
    // Copies for the closures, which outlive this call. Each change is built on the policy shown
    // here, so the owner must pass the new policy back before the next change, or that one would
    // undo the first.
    auto const current = policy;
    auto const send = onChange;
    std::vector<ui::View> rows;
    rows.push_back(retentionDaysRow(
        "meetings.retention.transcript", "meetings.retention.unlimited", transcriptRetentionChoices,
        current.transcriptRetentionDays, false,
        [current, send](RetentionDays days) {
            if (send)
                send(withTranscriptDays(current, days));
        },
        "meetings-retention-transcript"));

    auto const keepTitle = retentionText("meetings.retention.keepAudio");
    ui::Binding<bool> keep([current] { return current.keepAudio; },
        [current, send](bool on) {
            if (send)
                send(withKeepAudio(current, on));
        });
    auto const toggle
        = ui::toggle(keepTitle, keep)
              .accessibilityLabel(keepTitle)
              .accessibilityValue(retentionText(current.keepAudio ? "meetings.retention.on" : "meetings.retention.off"))
              .id("meetings-retention-keep-audio");
    rows.push_back(
        SettingRow { keepTitle, std::nullopt, retentionText("meetings.retention.keepAudioDetail"), true, toggle });

    // The row is left out, not disabled, while no audio is kept; its count stays in the policy
    // unseen.
    if (current.keepAudio) {
        rows.push_back(retentionDaysRow(
            "meetings.retention.audio", "meetings.retention.sameAsTranscript", audioRetentionChoices,
            current.audioRetentionDays, true,
            [current, send](RetentionDays days) {
                if (send)
                    send(withAudioDays(current, days));
            },
            "meetings-retention-audio"));
    }
    rows.push_back(retentionNote("meetings.retention.survives", "text.badge.checkmark"));
    rows.push_back(retentionNote("meetings.retention.separateFromDictation", "square.split.2x1"));

    return settingsGroup("meetings.retention.title", "meetings.retention.subtitle", std::move(rows));
}

ui::View MeetingRetentionSection::body() const
{
    if (!library)
        return ui::emptyView();
    // The cache is not published: its drop after a save is told as a change of the library.
    ui::detail::recordRead(library->objectChanged());
    // The closure keeps the pointer itself and not `this`, since the section may be gone by the
    // time a control is used.
    auto* const target = library;
    return ui::View(MeetingRetentionPanel { library->retentionPolicy(),
                        [target](MeetingRetentionPolicy policy) { target->saveRetentionPolicy(policy); } })
        .disabled(disabled)
        .id("meetings-retention");
}

} // namespace lumora
