/*
 * Draws the team usage summary: total tiles, a bar for each recent day, an export button and a
 * ranked list of members. The dashboard reads the summary from the account state and shows a short
 * caption instead when there is none. Small pure functions settle bar heights, the range of days
 * and the hours text, apart from the view code. The hours function serves both the total tile and
 * the member rows, so the two read alike.
 */
#include "ui/pages/team/TeamUsageDashboard.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/GroupedNumber.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "teams/TeamUsageRanking.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/Metric.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::team {

namespace {

ui::View usageDailyBars(std::vector<TeamUsageSummary::Day> const& days)
{
    std::vector<ui::View> bars;
    for (auto const& day : shownDays(days)) {
        // Equal minimum and maximum heights pin the bar to its value, while the unlimited width
        // lets the bars share the row evenly.
        bars.push_back(ui::shape(ui::Shape::rounded(3), ui::Paint(DesignSystem::accent.resolved().opacity(0.8)))
                           .frame(ui::Frame { .maxWidth = ui::kInfinity,
                               .minHeight = usageBarHeight(day.dictations),
                               .maxHeight = usageBarHeight(day.dictations) })
                           .help(componentText("team.usage.dayHelp",
                               { { "day", day.day }, { "count", std::to_string(day.dictations) } }))
                           .id("team-usage-day-" + day.day));
    }
    // The row's minimum of 64 leaves room for the tallest bar, 60, and bottom alignment gives the
    // bars a common baseline.
    return ui::row(std::move(bars), ui::VAlign::bottom, 5)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 64, .alignment = ui::Alignment::bottom() })
        .id("team-usage-bars");
}

// The signed-in member's row differs in several ways at once: badge tint, name suffix and weight,
// side padding, background and the selected state. All of them hang on the one flag.
ui::View usageMemberRow(TeamUsageRanking::Entry const& entry)
{
    bool const current = entry.isCurrentMember;
    auto const accent = DesignSystem::accent.resolved();
    auto badgeFont = ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold);
    // Digits of equal width keep the ranks lined up from row to row, as the fixed badge width of
    // 22 does.
    badgeFont.monospacedDigits = true;
    auto const badge = ui::text(std::to_string(entry.rank))
                           .font(badgeFont)
                           .frame(22, std::nullopt)
                           .padding(ui::EdgeInsets { 2, 0, 2, 0 })
                           .background(ui::Paint(current ? accent.opacity(0.25)
                                                         : DesignSystem::secondaryText.resolved().opacity(0.12)),
                               ui::Shape::capsule());
    // A member without an email is shown by user ID, so the row still has a name.
    auto name = entry.member.email.value_or(entry.member.userID.uuidString());
    if (current)
        name += componentText("team.usage.currentMemberSuffix");
    auto nameFont = ui::Font::forStyle(ui::TextStyle::body);
    if (current)
        nameFont = nameFont.weighted(ui::FontWeight::semibold);
    auto digits = ui::Font::forStyle(ui::TextStyle::body);
    digits.monospacedDigits = true;
    auto const identity = ui::column(
        {
            ui::text(std::move(name)).font(nameFont).lineLimit(1).id("name"),
            mutedCaption(entry.member.costCenter.value_or(componentText("team.usage.noCostCenter"))),
        },
        ui::HAlign::leading, 2);
    // The spacer pushes the figures to the trailing edge, and the fixed width of 60 makes the
    // hours a right-aligned column whatever their length.
    return ui::row(
        {
            badge,
            identity,
            ui::spacer(),
            ui::text(
                componentText("team.usage.memberDictations", { { "count", std::to_string(entry.member.dictations) } }))
                .font(digits),
            ui::text(componentText("team.usage.hours", { { "hours", usageHours(entry.member.durationMilliseconds) } }))
                .font(digits)
                .frame(ui::Frame { .width = 60, .alignment = ui::Alignment::trailing() }),
        },
        ui::VAlign::center, 8)
        .padding(ui::EdgeInsets { 2, current ? 6.0 : 0.0, 2, current ? 6.0 : 0.0 })
        .background(ui::Paint(current ? accent.opacity(0.08) : ui::Color::clear()), ui::Shape::rounded(6))
        .selected(current);
}

} // namespace

double usageBarHeight(std::int64_t dictations)
{
    // Clamping comes before the multiplication, so a huge count cannot overflow. A day with 0
    // dictations still gets a bar of 3, 7 gives 21, and 20 or more give 60.
    return static_cast<double>(std::clamp<std::int64_t>(dictations, 1, 20) * 3);
}

std::span<TeamUsageSummary::Day const> shownDays(std::vector<TeamUsageSummary::Day> const& days)
{
    std::span<TeamUsageSummary::Day const> all(days);
    // The span points into `days`, so the vector must outlive it. The size test is needed because
    // last() requires at least that many elements: 45 days give indices 15 to 44, 12 days give all
    // 12.
    return days.size() > shownUsageDays ? all.last(shownUsageDays) : all;
}

std::string usageHours(std::int64_t milliseconds)
{
    // There are 3,600,000 milliseconds in an hour: 5,400,000 gives "1.5", and 100,000 gives "0.0".
    return fmt::format("{:.1f}", static_cast<double>(milliseconds) / 3'600'000.0);
}

ui::View usageDashboard(Model const& model)
{
    auto const& usage = *model->account().teamUsage;
    // Everything below dereferences the optional summary, so this return has to come first.
    if (!usage)
        return mutedCaption(componentText("team.usage.empty")).id("team-usage-empty");
    auto const localeId = ui::environment(ui::env::locale);
    auto const hours = componentText("team.usage.hours", { { "hours", usageHours(usage->durationMilliseconds) } });
    auto const tiles = AdaptiveTileGrid { AdaptiveTileGrid::Density::metric, 12, ui::HAlign::center,
        {
            ui::View(Metric { text::groupedInteger(usage->dictationCount, localeId),
                componentText("team.usage.metric.dictations"), "waveform" }),
            ui::View(Metric { hours, componentText("team.usage.metric.duration"), "clock" }),
            ui::View(Metric { text::groupedInteger(usage->insertionCount, localeId),
                componentText("team.usage.metric.insertions"), "text.insert" }),
            ui::View(Metric { std::to_string(usage->activeMemberCount) + "/" + std::to_string(usage->memberCount),
                componentText("team.usage.metric.activeMembers"), "person.2.fill" }),
        } };
    // The list's closures are kept by the view and may run after this function returns, so they
    // share ownership of the ranked entries instead of referring to a local.
    auto const entries = std::make_shared<std::vector<TeamUsageRanking::Entry>>(
        TeamUsageRanking::rank(usage->members, *model->account().accountEmail));
    // Rows are identified by user ID and not by position, so a member keeps the same identifier
    // when the ranking changes.
    auto const rows = ui::lazyColumn(
        entries->size(),
        [entries](std::size_t i) { return "team-usage-member-" + (*entries)[i].member.userID.uuidString(); },
        [entries](std::size_t i) { return usageMemberRow((*entries)[i]); }, ui::HAlign::leading, 4);
    return ui::column(
        {
            ui::View(tiles).id("team-usage-totals"),
            usageDailyBars(usage->days),
            ui::row(
                {
                    mutedCaption(componentText("team.usage.dailyActivity")),
                    ui::spacer(),
                    ui::button(componentText("team.usage.exportCSV"), [model] { model->account().exportTeamUsage(); })
                        .fixedSize()
                        .id("team-usage-export"),
                },
                ui::VAlign::center, 8),
            ui::divider(),
            rows.id("team-usage-members"),
        },
        ui::HAlign::leading, 12);
}

} // namespace lumora::team
