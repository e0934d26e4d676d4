/*
 * Turns ready-made diff segments and two counts into a stacked view. The body always opens with
 * the summary, then shows either a message for an empty diff or the flow of segments, followed by
 * a legend when words changed. The counts are not checked against the segments: they drive the
 * summary, its icon and the legend, while the segments alone fill the flow. The caller has to keep
 * the two consistent.
 */
#include "ui/components/TransformationDiffView.hpp"

#include <memory>

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/TextFlowLayout.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// Only a count of exactly 1 takes the singular key; the number is passed on as "count" in both
// cases.
std::string countPart(std::int64_t count, char const* oneKey, char const* manyKey)
{
    return componentText(count == 1 ? oneKey : manyKey, { { "count", std::to_string(count) } });
}

// Starts from the look of unchanged text and alters it for the other two kinds. Each of those gets
// a line as well as a colour, so the difference does not rest on colour alone.
ui::View run(TextDiffSegment const& segment)
{
    ui::TextRun shown { segment.text, DesignSystem::primary.resolved() };
    if (segment.kind == TextDiffSegment::Kind::inserted) {
        shown.color = DesignSystem::accent.resolved();
        shown.underline = true;
    } else if (segment.kind == TextDiffSegment::Kind::removed) {
        shown.color = DesignSystem::secondaryText.resolved();
        shown.strikethrough = true;
    }
    return ui::text(std::vector<ui::TextRun> { std::move(shown) })
        .font(ui::Font::system(14))
        .accessibilityLabel(TransformationDiffView::segmentAccessibilityLabel(segment.kind, segment.text))
        .id(segment.id());
}

} // namespace

std::string TransformationDiffView::summaryText(std::int64_t added, std::int64_t removed)
{
    // A count below 1 is treated as no change on that side, so a negative value never reaches the
    // wording.
    if (added < 1 && removed < 1)
        return componentText("transforms.diff.noChange");
    std::string summary;
    if (removed >= 1)
        summary = countPart(removed, "transforms.diff.removedOne", "transforms.diff.removedMany");
    if (added >= 1) {
        // The separator is added only after a removed part. One removed and two added give the
        // singular removed wording, the dot, then the plural added wording; two added alone give
        // no dot.
        if (!summary.empty())
            summary += " \u00B7 ";
        summary += countPart(added, "transforms.diff.addedOne", "transforms.diff.addedMany");
    }
    return summary;
}

std::string TransformationDiffView::segmentAccessibilityLabel(TextDiffSegment::Kind kind, std::string const& text)
{
    char const* key = "transforms.diff.unchangedSegment";
    if (kind == TextDiffSegment::Kind::inserted)
        key = "transforms.diff.addedSegment";
    else if (kind == TextDiffSegment::Kind::removed)
        key = "transforms.diff.removedSegment";
    return componentText(key, { { "text", text } });
}

ui::View TransformationDiffView::body() const
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const summary = summaryText(added, removed);
    std::vector<ui::View> parts { ui::label(summary, added + removed != 0 ? "plusminus.circle" : "equal.circle")
                                      .font(ui::Font::system(12, ui::FontWeight::medium))
                                      .foreground(secondary)
                                      .accessibilityLabel(summary) };
    // With nothing to flow, the view ends here: summary and message, without a legend.
    if (segments.empty()) {
        parts.push_back(
            ui::text(componentText("transforms.diff.empty")).font(ui::Font::system(14)).foreground(secondary));
        return ui::column(std::move(parts), ui::HAlign::leading, 12);
    }
    std::vector<ui::View> runs;
    runs.reserve(segments.size());
    for (auto const& segment : segments)
        runs.push_back(run(segment));
    // Lets the flow take the full width on offer and keeps it at the leading edge when its lines
    // are shorter.
    ui::Frame whole;
    whole.maxWidth = ui::kInfinity;
    whole.alignment = ui::Alignment::leading();
    parts.push_back(ui::customLayout(std::make_shared<TextFlowLayout>(4, 4), std::move(runs))
                        .frame(whole)
                        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
                        .accessibilityLabel(componentText("transforms.diff.containerAria")));
    if (added + removed > 0)
        parts.push_back(
            ui::text(componentText("transforms.diff.legend")).font(ui::Font::system(11)).foreground(secondary));
    return ui::column(std::move(parts), ui::HAlign::leading, 12);
}

} // namespace lumora
