/*
 * Lays out the overlay style gallery as a heading, a scrolling grid of tiles and a footer, each a
 * view of its own with its own equality. The grid reads the current style from the model and hands
 * each tile a selected flag. A press goes from the tile through the dictation rules to the model,
 * and the grid follows the changed style from there. Each tile draws from a sample object in its
 * own state, whose preview and meter are created on first use.
 */
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"

#include <functional>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "overlay/DictationOverlayState.hpp"
#include "overlay/DictationOverlayStylePreview.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/FilledShape.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

std::string galleryText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The sheet's title and subtitle, spliced into the sheet's column.
struct GalleryHeading {
    ui::View body() const
    {
        return ui::group({ ui::text(galleryText("settings.overlay.title"))
                               .font(ui::Font::system(22, ui::FontWeight::semibold))
                               .accessibilityTrait("header"),
            ui::text(galleryText("settings.overlay.gallery.subtitle"))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved())
                .fixedSize(false, true) });
    }
    // The type has no fields, so two headings are always equal and a new run of the sheet does not
    // count as a change here.
    friend bool operator==(GalleryHeading const&, GalleryHeading const&) = default;
};

// The fifteen tiles in their grid, the current style marked: the one part of the sheet that reads the model, so
// that a press leaves the sheet's title and footer as they are. Its short name keeps the tiles' identities short in
// every patch.
struct GalleryGrid {
    ui::View body() const;
    friend bool operator==(GalleryGrid const&, GalleryGrid const&) = default;
};

// The close button at the trailing end. Equal whatever its action: the sheet's owner hands it one that closes the
// same sheet at every run.
struct GalleryFooter {
    // May be empty. Because equality ignores it, a footer kept from an earlier run can go on
    // calling the earlier function, so that one must stay valid while the sheet is open.
    std::function<void()> onClose;

    ui::View body() const
    {
        // The closure owns a copy instead of capturing this view value, which may be gone by the
        // time of the press.
        auto const close = onClose;
        return ui::row({ ui::spacer(),
            ui::button(galleryText("action.button.close"),
                [close] {
                    // Calling an empty std::function throws, so a sheet built without an action
                    // gets a button that does nothing.
                    if (close)
                        close();
                })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .cancelAction()
                .id("overlay-gallery-close") });
    }
    friend bool operator==(GalleryFooter const&, GalleryFooter const&) { return true; }
};

} // namespace

// The style matters only on the first call; later calls return the same sample whatever style they
// pass. One sample object must therefore serve a single style.
std::shared_ptr<DictationOverlayState> const& OverlayGalleryTileSample::state(DictationOverlayStyle style)
{
    if (!state_)
        state_ = DictationOverlayState::preview(style);
    return state_;
}

// The model is needed only on the first call, for the executor and its clock. The returned
// reference is to a member and is valid only while this object lives.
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
    // The closure takes the copied style and a shared model, so it does not depend on this tile
    // value still existing.
    auto tile
        = ui::button(ui::View(preview), [model, chosen] { SettingsDictationRules::chooseOverlayStyle(*model, chosen); })
              .buttonStyle(ui::ButtonStyle::plain)
              .accessibilityLabel(styleTitle(style, language))
              .accessibilityHint(styleDetail(style, language))
              .selected(selected);
    return tile;
}

ui::View GalleryGrid::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // Reading the style here, and not in the sheet's body, is what ties redraws to the grid alone.
    auto const current = *model->dictationOverlayStyle;
    std::vector<ui::View> tiles;
    for (auto const style : allDictationOverlayStyles()) {
        // The id comes from the style's raw value, not its position, so a tile keeps its sample
        // even if the order of styles changes.
        tiles.push_back(ui::View(DictationOverlayGalleryTile { style, style == current })
                            .id("overlay-tile-" + std::string(rawValue(style))));
    }
    return ui::View(AdaptiveTileGrid { AdaptiveTileGrid::Density::card, 12, ui::HAlign::center, std::move(tiles) })
        .padding({ 4, 0, 4, 0 });
}

ui::View DictationOverlayGallerySheet::body() const
{
    // Only the grid scrolls, at no less than 380 high; the heading and close button sit outside it
    // and stay in view.
    ui::Frame scrollFrame;
    scrollFrame.minHeight = 380;
    scrollFrame.maxWidth = ui::kInfinity;
    ui::Frame sheetFrame;
    sheetFrame.idealWidth = 720;
    sheetFrame.maxWidth = 720;
    sheetFrame.alignment = ui::Alignment::topLeading();
    // The order of modifiers matters: the padding lies inside the 720 frame, leaving 720 - 2 x 20
    // = 680 for the content, and the background comes after the frame so that it fills the padding
    // too.
    return ui::column({ GalleryHeading {}, ui::scroll(GalleryGrid {}).frame(scrollFrame).id("overlay-gallery-scroll"),
                          GalleryFooter { onClose } },
        ui::HAlign::leading, 12)
        .padding(20)
        .frame(sheetFrame)
        .background(FilledShape { ui::Shape::rectangle(), DesignSystem::canvas.resolved() })
        .id("overlay-gallery");
}

} // namespace lumora
