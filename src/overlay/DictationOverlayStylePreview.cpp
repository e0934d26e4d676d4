/*
 * Draws the real overlay view in miniature, as a small thumbnail or inside a gallery card. Both
 * paths compute a scale from the style's panel size and hand it to one helper that scales and
 * frames the view. A card layers its fill, the miniature and, when chosen, a check mark, then sets
 * the captions below. Miniature and captions are comparable values that receive no selection flag,
 * so choosing a card alters only what surrounds them.
 */
#include "overlay/DictationOverlayStylePreview.hpp"

#include <algorithm>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "overlay/OverlayView.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

constexpr double previewLevel = 0.6;
// stageScale takes 44 points off for margins, leaving 74 for the miniature: colonne, 116 high, is
// drawn at about 0.64 when the width allows.
constexpr double stageHeight = 118;

ui::View miniature(std::shared_ptr<DictationOverlayState> state, std::shared_ptr<DictationLevelMeter> meter,
    double scale, ui::Size frame)
{
    return ui::View(OverlayView { std::move(state), std::move(meter), previewLevel })
        .scale(scale)
        .frame(frame.width, frame.height)
        .id("miniature");
}

// A card's title and description: the same whether or not the card is chosen, so a moving mark keeps them whole.
struct StylePreviewCaptions {
    DictationOverlayStyle style;
    // Held as a field, not read in body, so that a change of language makes two captions compare
    // unequal.
    std::string language;

    ui::View body() const
    {
        return ui::column({ ui::text(styleTitle(style, language))
                                  .font(ui::Font::forStyle(ui::TextStyle::callout).weighted(ui::FontWeight::semibold)),
                              ui::text(styleDetail(style, language))
                                  .font(ui::Font::forStyle(ui::TextStyle::caption))
                                  .foreground(designSecondaryText.resolved())
                                  .fixedSize(false, true) },
            ui::HAlign::leading, 5);
    }
    friend bool operator==(StylePreviewCaptions const&, StylePreviewCaptions const&) = default;
};

} // namespace

double thumbnailScale(DictationOverlayStyle style)
{
    auto const size = panelSize(style);
    // The tightest ratio wins. For classic, 136/268 is about 0.51 and 40/54 about 0.74, so width
    // decides; for colonne, 40/116 is about 0.34 and height decides.
    return std::min({ 136 / size.width, 40 / size.height, 1.0 });
}

double stageScale(DictationOverlayStyle style, ui::Size stage)
{
    auto const size = panelSize(style);
    // On a 300 by 118 stage, classic gets 256/268, about 0.96. On a stage 100 wide, 56/268 is
    // about 0.21 and is raised to 0.4, so the miniature is then wider than the stage. The floor
    // also covers stages under 44 points, where the ratio would be negative.
    return std::max(std::min({ (stage.width - 44) / size.width, (stage.height - 44) / size.height, 1.0 }), 0.4);
}

ui::View DictationOverlayStyleThumbnail::body() const
{
    return miniature(DictationOverlayState::preview(style), nullptr, thumbnailScale(style), { 136, 40 })
        .accessibilityHidden();
}

ui::View DictationOverlayMiniatureStage::body() const
{
    // The closure captures these copies and not this, so it does not depend on the struct's
    // lifetime; the shared pointers keep the sample and meter alive.
    auto const sample = state;
    auto const meter = idleMeter;
    auto const chosen = style;
    return ui::sizeReader(
        [sample, meter, chosen](ui::Size stage) { return miniature(sample, meter, stageScale(chosen, stage), stage); });
}

ui::View DictationOverlayStylePreview::body() const
{
    auto const stageShape = ui::Shape::rounded(14, true);
    // focus has its own fill, the same whether or not the card is chosen.
    ui::Color const stageFill = style == DictationOverlayStyle::focus
        ? ui::Color::rgb(0.16, 0.15, 0.15)
        : designRaisedSurface.resolved().opacity(selected ? 0.92 : 0.64);
    // Without a state, each call makes a new sample. Stage equality compares the pointers, so
    // stages built that way differ from one redraw to the next; a state kept by the card avoids
    // this.
    std::vector<ui::View> stageLayers {
        ui::shape(stageShape, stageFill).innerStroke(stageShape, ui::Color::white(selected ? 0.16 : 0.08), 1),
        DictationOverlayMiniatureStage { style, state ? state : DictationOverlayState::preview(style), idleMeter },
    };
    // Appended last, so the fill and miniature keep their places in the list when the mark comes
    // or goes.
    if (selected) {
        stageLayers.push_back(ui::symbol("checkmark")
                                  .font(ui::Font::system(10, ui::FontWeight::bold))
                                  .foreground(ui::Color::white())
                                  .frame(22, 22)
                                  .background(designAccent.resolved(), ui::Shape::circle())
                                  .padding(ui::EdgeInsets { 10, 0, 0, 10 })
                                  .accessibilityHidden()
                                  .id("check"));
    }
    auto const stage = ui::layered(std::move(stageLayers), { ui::HAlign::trailing, ui::VAlign::top })
                           .frame(std::nullopt, stageHeight)
                           .id("stage");
    auto const captions = StylePreviewCaptions { style, uiLanguageCode() };
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    wide.alignment = ui::Alignment::leading();
    auto const cardShape = ui::Shape::rounded(18, true);
    auto const accent = designAccent.resolved();
    return ui::column({ stage, captions }, ui::HAlign::leading, 16)
        .padding(16)
        .frame(wide)
        .background(selected ? accent.opacity(0.08) : designCardSurface.resolved(), cardShape)
        .innerStroke(cardShape, selected ? accent : designBorder.resolved(), selected ? 1.5 : 1)
        .id("card");
}

} // namespace lumora
