#include "ui/shell/Workspace.hpp"

#include <optional>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/transforms/TransformsPage.hpp"
#include "ui/shell/PendingPage.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

ui::Frame filling()
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.maxHeight = ui::kInfinity;
    return frame;
}

} // namespace

ui::View Workspace::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    if (*model->selectedSection == Section::home)
        return ui::View(PendingPage { Section::home, std::nullopt }).frame(filling());
    return ui::View(FreeWorkspace {}).frame(filling());
}

ui::View FreeWorkspace::body() const
{
    auto const section = *ui::environmentObject<LumoraModel>()->selectedSection;
    switch (section) {
    case Section::home:
        return ui::group({});
    case Section::activity:
        return PendingPage { section, ui::View(ActivityTabs {}) };
    case Section::transforms:
        return ProductPages::Transforms {};
    default:
        return PendingPage { section, std::nullopt };
    }
}

ui::View ActivityTabs::body() const
{
    auto const language = uiLanguageCode();
    return ui::picker(localizedText("activity.tabs", language), tab.binding(),
        { { "history", localizedText("activity.tab.history", language) },
            { "insights", localizedText("activity.tab.insights", language) } },
        ui::PickerStyle::segmented)
        .id("activity-tab");
}

} // namespace lumora
