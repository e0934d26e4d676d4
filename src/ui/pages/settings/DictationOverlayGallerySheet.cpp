#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "overlay/DictationOverlayState.hpp"
#include "overlay/DictationOverlayStylePreview.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

std::string galleryText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

} // namespace

std::shared_ptr<DictationOverlayState> const& OverlayGalleryTileSample::state(DictationOverlayStyle style)
{
    if (!state_)
        state_ = DictationOverlayState::preview(style);
    return state_;
}

std::shared_ptr<DictationLevelMeter> const& OverlayGalleryTileSample::meter(LumoraModel& model)
{
    if (!meter_)
        meter_ = std::make_shared<DictationLevelMeter>(model.mainExecutor(), model.mainExecutor().clock());
    return meter_;
}

ui::View DictationOverlayGalleryTile::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const& owned = sample.get();
    auto const language = uiLanguageCode();
    auto const chosen = style;
    auto const preview = DictationOverlayStylePreview { style, selected, owned->state(style), owned->meter(*model) };
    auto tile
        = ui::button(ui::View(preview), [model, chosen] { SettingsDictationRules::chooseOverlayStyle(*model, chosen); })
              .buttonStyle(ui::ButtonStyle::plain)
              .accessibilityLabel(styleTitle(style, language))
              .accessibilityHint(styleDetail(style, language))
              .selected(selected);
    return tile;
}

ui::View DictationOverlayGallerySheet::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const current = *model->dictationOverlayStyle;
    std::vector<ui::View> tiles;
    for (auto const style : allDictationOverlayStyles()) {
        tiles.push_back(ui::View(DictationOverlayGalleryTile { style, style == current })
                            .id("overlay-tile-" + std::string(rawValue(style))));
    }
    ui::Frame scrollFrame;
    scrollFrame.minHeight = 380;
    scrollFrame.maxWidth = ui::kInfinity;
    auto const grid
        = ui::View(AdaptiveTileGrid { AdaptiveTileGrid::Density::card, 12, ui::HAlign::center, std::move(tiles) })
              .padding({ 4, 0, 4, 0 });
    auto const close = onClose;
    auto const footer = ui::row({ ui::spacer(),
        ui::button(galleryText("action.button.close"),
            [close] {
                if (close)
                    close();
            })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .cancelAction()
            .id("overlay-gallery-close") });
    ui::Frame sheetFrame;
    sheetFrame.idealWidth = 720;
    sheetFrame.maxWidth = 720;
    sheetFrame.alignment = ui::Alignment::topLeading();
    return ui::column({ ui::text(galleryText("settings.overlay.title"))
                              .font(ui::Font::system(22, ui::FontWeight::semibold))
                              .accessibilityTrait("header"),
                          ui::text(galleryText("settings.overlay.gallery.subtitle"))
                              .font(ui::Font::forStyle(ui::TextStyle::caption))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .fixedSize(false, true),
                          ui::scroll(grid).frame(scrollFrame).id("overlay-gallery-scroll"), footer },
        ui::HAlign::leading, 12)
        .padding(20)
        .frame(sheetFrame)
        .background(DesignSystem::canvas.resolved())
        .id("overlay-gallery");
}

} // namespace lumora
