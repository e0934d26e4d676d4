/*
 * Builds a button for each language mode, marks the one in use, and on a press stores the chosen
 * mode in the library and saves it. The current mode is read once in body and handed to every
 * item, so all of them are compared with the same value.
 */
#include "ui/shell/LanguageSelectionMenuItems.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/LanguageMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {

namespace {

ui::View languageItem(std::shared_ptr<LumoraModel> const& model, LanguageMode mode, LanguageMode current)
{
    auto const shown = menuLabel(mode);
    auto const named = languageName(mode);
    return ui::button(shown,
        [model, mode] {
            // Set before the save, so that the library already holds the new mode when it is
            // saved.
            model->library().setLanguageMode(mode);
            model->library().saveLibrary();
        })
        .accessibilityLabel(mode == current ? localizedText("menu.item.selected", uiLanguageCode(), { named }) : named)
        .selected(mode == current)
        .id("language-" + std::string(rawValue(mode)));
}

} // namespace

ui::View LanguageSelectionMenuItems::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const current = *model->library().languageMode;
    std::vector<ui::View> items { languageItem(model, LanguageMode::automatic, current), ui::divider() };
    for (auto const mode : selectableLanguages())
        items.push_back(languageItem(model, mode, current));
    return ui::group(std::move(items));
}

} // namespace lumora
