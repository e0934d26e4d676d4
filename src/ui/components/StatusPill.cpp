/*
 * Draws a short status text in a capsule whose tone sets the colours, and puts the tone into words
 * for assistive technology. The body takes dot, fill and outline from `look` and the spoken label
 * from `accessibilityLabel`. Both switch over the same tones, so a new tone with its own look and
 * wording needs a case in each.
 */
#include "ui/components/StatusPill.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

struct ToneLook {
    // Absent for the neutral tone, which is drawn without a dot.
    std::optional<ui::Color> dot;
    ui::Color fill;
    ui::Color outline;
};

ToneLook look(StatusPillTone tone)
{
    switch (tone) {
    case StatusPillTone::ready: {
        // One colour at three strengths: full for the dot, 0.1 for the fill and 0.28 for the
        // outline.
        auto const positive = DesignSystem::positive.resolved();
        return { positive, positive.opacity(0.1), positive.opacity(0.28) };
    }
    case StatusPillTone::attention: {
        auto const accent = DesignSystem::accent.resolved();
        return { accent, accent.opacity(0.12), accent.opacity(0.3) };
    }
    case StatusPillTone::info:
        break;
    }
    // Reached by `info` through its break, and by a value that matches no case, so every path
    // returns a look.
    return { std::nullopt, DesignSystem::insetFill.resolved().opacity(0.55), DesignSystem::hairline.resolved() };
}

} // namespace

// The colour of the dot cannot be heard, so ready and attention wrap the text in a catalog phrase;
// info speaks the text unchanged.
std::string StatusPill::accessibilityLabel() const
{
    switch (tone) {
    case StatusPillTone::ready:
        return componentText("status.pill.ready", { { "text", text } });
    case StatusPillTone::attention:
        return componentText("status.pill.attention", { { "text", text } });
    case StatusPillTone::info:
        break;
    }
    return text;
}

ui::View StatusPill::body() const
{
    auto const tones = look(tone);
    std::vector<ui::View> parts;
    // Without a dot the text is the row's first child, so no gap of 6 is left before it.
    if (tones.dot)
        parts.push_back(ui::shape(ui::Shape::circle(), *tones.dot).frame(7, 7));
    parts.push_back(ui::text(text));
    auto const capsule = ui::Shape::capsule(true);
    return ui::row(std::move(parts), ui::VAlign::center, 6)
        .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::medium))
        .padding({ 6, 10, 6, 10 })
        .background(tones.fill, capsule)
        .clip(capsule)
        .stroke(capsule, tones.outline, 1)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(accessibilityLabel());
}

} // namespace lumora
