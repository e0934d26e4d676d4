/*
 * Lays out the Globe key notice as a leading-aligned column: a summary label with an icon, a
 * collapsible list of paragraphs and, in one case, a button. body() reads three onboarding values
 * from the environment's model, passes them to globeKeyCalloutContent() and turns the result into
 * views without choosing the wording itself. The summary arrives as a catalog key and is looked up
 * here, whereas the paragraphs and button texts arrive ready to show. The button reaches back to
 * the model through a weak reference.
 */
#include "system/GlobeKeyCallout.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "system/GlobeKeyCalloutContent.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

ui::Font globeCaptionFont() { return ui::Font::forStyle(ui::TextStyle::caption); }

// The summary and the disclosure's title in the interface language, as every page looks its texts up.
std::string globeCatalogText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

ui::View globeDetailParagraph(std::string const& paragraph, std::size_t index)
{
    return ui::text(paragraph)
        .id("globe-key-detail-" + std::to_string(index))
        .font(globeCaptionFont())
        .foreground(DesignSystem::secondaryText.resolved())
        .fixedSize(false, true)
        .padding(ui::EdgeInsets { 4, 0, 0, 0 })
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

std::function<void()> globeAction(std::shared_ptr<LumoraModel> const& model)
{
    // The closure holds the model weakly, so a button that outlives the model neither keeps it
    // alive nor calls into it; a press then does nothing.
    std::weak_ptr<LumoraModel> weak = model;
    return [weak] {
        if (auto shown = weak.lock()) {
            shown->onboarding().requestAccessibilityAccess();
        }
    };
}

} // namespace

ui::View GlobeKeyCallout::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const content = globeKeyCalloutContent(*model->onboarding().accessibilityGranted,
        *model->onboarding().functionKeyAvailable, *model->onboarding().functionKeyStandIn);
    // This colour reaches the icon only: the summary text sets its own secondary colour below,
    // also in the warning case.
    auto const iconColor = content.warning ? DesignSystem::accent.resolved() : DesignSystem::secondaryText.resolved();

    auto summary = ui::label(ui::text(globeCatalogText(content.summaryKey))
                                 .font(globeCaptionFont())
                                 .foreground(DesignSystem::secondaryText.resolved())
                                 .fixedSize(false, true),
        content.symbolName)
                       .foreground(iconColor)
                       .id("globe-key-summary")
                       .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
    std::vector<ui::View> paragraphs;
    for (std::size_t index = 0; index < content.details.size(); ++index) {
        paragraphs.push_back(globeDetailParagraph(content.details[index], index));
    }
    // The open state is bound to detailsExpanded, not to a local, so it outlasts this call and the
    // views built by it.
    auto details = ui::disclosure(globeCatalogText("globeKey.details.label"), detailsExpanded.binding(),
        ui::column(std::move(paragraphs), ui::HAlign::leading, 2))
                       .font(globeCaptionFont())
                       .id("globe-key-details");
    std::vector<ui::View> parts { std::move(summary), std::move(details) };
    // With `none` the column ends after the disclosure, and the button texts, left empty by the
    // content function, are not read.
    if (content.action == GlobeKeyCalloutContent::Action::requestAccessibility) {
        parts.push_back(ui::button(content.buttonTitle, globeAction(model))
                            .accessibilityHint(content.buttonHint)
                            .font(globeCaptionFont())
                            .id("globe-key-action"));
    }
    return ui::column(std::move(parts), ui::HAlign::leading, 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

} // namespace lumora
