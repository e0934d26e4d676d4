/*
 * Lays out engine statistics as a grid of cards followed by a panel of peak hours. body turns the
 * engine entries into cards through engineCard, whose rows come from metricRow and whose numbers
 * come from the static text functions. The figures arrive already computed and sorted, and are
 * shown in the order given. Without engines an empty state replaces the whole content, peak hours
 * included.
 */
#include "ui/pages/activity/EngineMetricsCards.hpp"

#include <algorithm>

#include "platform/text/GroupedNumber.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FlowLayout.hpp"

namespace lumora {

namespace {

// An upper limit: a shorter list shows as many pills as it has hours.
constexpr std::size_t kShownPeakHours = 3;

// The view id is built from the engine identifier, so the list should hold an engine once, as
// EngineMetricsSummary produces it.
ui::View engineCard(EngineMetricsSummary::EngineStats const& stats, std::string const& localeId)
{
    auto const rows
        = ui::column({ EngineMetricsCards::metricRow("clock", componentText("insights.engine.averageDuration"),
                           EngineMetricsCards::averageDurationText(stats.averageDurationMilliseconds, localeId)),
                         EngineMetricsCards::metricRow("bolt", componentText("insights.engine.medianLatency"),
                             EngineMetricsCards::medianLatencyText(stats.medianFirstResultMilliseconds, localeId)) },
            ui::HAlign::leading, 8)
              .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
    return ui::View(
        Panel { stats.engine, EngineMetricsCards::dictationCountText(stats.dictations), ui::emptyView(), rows })
        .id("engine-" + stats.engine);
}

// Expects the hours most used first, as EngineMetricsSummary::peakHours returns them, because it
// takes them from the front without sorting.
ui::View peakPanel(std::vector<int> const& peakHours)
{
    std::vector<ui::View> pills;
    for (std::size_t i = 0; i < std::min(peakHours.size(), kShownPeakHours); ++i)
        pills.push_back(StatusPill { EngineMetricsCards::hourRangeText(peakHours[i]), StatusPillTone::info });
    auto const flow = FlowLayout(8, 8, ui::VAlign::center)(std::move(pills))
                          .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
    return ui::View(
        Panel { componentText("insights.peak.title"), componentText("insights.peak.subtitle"), ui::emptyView(), flow })
        .id("engine-peak-hours");
}

} // namespace

std::string EngineMetricsCards::averageDurationText(std::int64_t milliseconds, std::string_view localeId)
{
    // Dividing by a double keeps the fraction: 3500 gives 3.5, where integer division would give 3
    // before the decimal is written.
    return text::fixedFractionNumber(static_cast<double>(milliseconds) / 1000.0, 1, localeId) + " s";
}

std::string EngineMetricsCards::medianLatencyText(std::optional<std::int64_t> milliseconds, std::string_view localeId)
{
    // The test is for presence, not for zero: a median of 0 reads "0 ms", not the dash.
    return milliseconds ? text::groupedInteger(*milliseconds, localeId) + " ms" : "—";
}

std::string EngineMetricsCards::hourRangeText(int hour)
{
    // The modulo wraps just the end of the range, (23 + 1) % 24 = 0; the start is written as
    // given, so the hour must already lie in 0 to 23.
    return componentText(
        "insights.peak.hourRange", { { "start", std::to_string(hour) }, { "end", std::to_string((hour + 1) % 24) } });
}

std::string EngineMetricsCards::dictationCountText(std::int64_t dictations)
{
    // Engines appear once they have a dictation, so the singular serves 1 (and 0, as French counts it).
    return componentText(dictations < 2 ? "insights.engine.dictationOne" : "insights.engine.dictationMany",
        { { "count", std::to_string(dictations) } });
}

ui::View EngineMetricsCards::metricRow(std::string symbol, std::string label, std::string value)
{
    auto const subheadline = ui::Font::forStyle(ui::TextStyle::subheadline);
    // Built before the row, because label and value are moved into their text views below and
    // would be unspecified afterwards.
    auto const spoken = componentText("insights.engine.spokenMetric", { { "label", label }, { "value", value } });
    return ui::row(
        { ui::symbol(std::move(symbol))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::accent.resolved())
                .frame(ui::Frame { .width = 18 }),
            ui::text(std::move(label)).font(subheadline).foreground(DesignSystem::secondaryText.resolved()),
            ui::spacer(8),
            ui::text(std::move(value)).font(subheadline.weighted(ui::FontWeight::semibold).withMonospacedDigits()) },
        ui::VAlign::center, 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(spoken);
}

ui::View EngineMetricsCards::body() const
{
    // Returns before peakHours is looked at, so hours without engines show no panel.
    if (engines.empty()) {
        return InlineEmpty { "chart.bar.xaxis", componentText("insights.engine.empty.title"),
            componentText("insights.engine.empty.detail"), std::nullopt, nullptr };
    }
    std::vector<ui::View> cards;
    for (auto const& stats : engines)
        cards.push_back(engineCard(stats, localeId));
    std::vector<ui::View> parts { AdaptiveTileGrid {
        AdaptiveTileGrid::Density::card, 14, ui::HAlign::center, std::move(cards) } };
    // Without hours the panel is left out rather than shown with a title and no pills.
    if (!peakHours.empty())
        parts.push_back(peakPanel(peakHours));
    return ui::column(std::move(parts), ui::HAlign::leading, 16);
}

} // namespace lumora
