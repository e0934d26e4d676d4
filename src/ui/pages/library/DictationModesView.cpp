#include "ui/pages/library/DictationModesView.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/library/DictationModeEditor.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Move = DictationModeEditing::Move;

constexpr double listWidth = 300;

ui::View moveButton(DictationModesView const& page, DictationModeRule const& rule, Move direction)
{
    bool const up = direction == Move::up;
    return ui::button(ui::symbol(up ? "arrow.up" : "arrow.down"),
        [onMove = page.onMove, id = rule.id, direction] { onMove(id, direction); })
        .buttonStyle(ui::ButtonStyle::borderless)
        .disabled(!DictationModeEditing::canMove(rule.id, direction, page.rules))
        .help(componentText(up ? "modes.action.moveUp" : "modes.action.moveDown"))
        .accessibilityLabel((up ? "Monter " : "Descendre ") + rule.name);
}

ui::View ruleRow(DictationModesView const& page, DictationModeRule const& rule)
{
    auto const name = rule.name.empty() ? componentText("modes.rule.unnamed") : rule.name;
    auto texts = ui::column(
        { ui::text(name).font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
            ui::text(DictationModeEditing::triggerSummary(rule.trigger) + " · "
                + std::string(DictationModeEditing::fieldKindTitle(rule.fieldKind)))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved())
                .fixedSize(false, true) },
        ui::HAlign::leading, 3);
    auto select = ui::button(
        ui::row({ std::move(texts), ui::spacer(8) }, ui::VAlign::center, 0), [onSelect = page.onSelect, id = rule.id] {
            onSelect(id);
        }).buttonStyle(ui::ButtonStyle::plain);
    auto remove
        = ui::View(ConfirmingDestructiveButton { "Supprimer « " + rule.name + " » ?",
                       "Ce mode de dictée sera supprimé définitivement.", "Supprimer",
                       [onDelete = page.onDelete, id = rule.id] { onDelete(id); }, [] { return ui::symbol("trash"); } })
              .buttonStyle(ui::ButtonStyle::borderless)
              .help(componentText("action.button.delete"))
              .accessibilityLabel(componentText("action.row.delete", { { "name", rule.name } }));
    bool const selected = page.selectedRule && page.selectedRule->id == rule.id;
    return workspaceCard(ui::row({ std::move(select), moveButton(page, rule, Move::up),
                                     moveButton(page, rule, Move::down), std::move(remove) },
                             ui::VAlign::center, 10),
        selected);
}

ui::View ruleList(DictationModesView const& page)
{
    std::vector<ui::View> rows;
    for (auto const& rule : page.rules) {
        rows.push_back(ruleRow(page, rule).id(rule.id.uuidString()));
    }
    rows.push_back(ui::button(ui::label(componentText("modes.form.addTitle"), "plus"), page.onAdd)
                       .buttonStyle(ui::ButtonStyle::borderless)
                       .foreground(DesignSystem::accent.resolved())
                       .id("mode-add"));
    return Panel { "Ordre des règles",
        "La première règle qui correspond gagne : placez les cas les plus précis en haut.", ui::emptyView(),
        ui::column(std::move(rows), ui::HAlign::leading, 10) };
}

ui::View ruleDetail(DictationModesView const& page)
{
    if (!page.selectedRule) {
        return InlineEmpty { "hand.tap", "Aucune règle sélectionnée",
            "Choisissez un mode dans la liste pour en modifier le déclencheur et le style.", std::nullopt, nullptr };
    }
    return ui::View(DictationModeEditor { *page.selectedRule, page.rules, page.onSave })
        .id("editor-" + page.selectedRule->id.uuidString());
}

} // namespace

ui::View DictationModesView::body() const
{
    ui::View content;
    if (rules.empty()) {
        content = InlineEmpty { "wand.and.stars", componentText("modes.empty.title"),
            "Sans règle, rien ne change : Orvalin continue de choisir le style automatiquement selon l'application "
            "active. Ajoutez un mode pour reprendre la main sur un contexte précis.",
            componentText("modes.form.addTitle"), onAdd };
    } else {
        ui::Frame fixed;
        fixed.width = listWidth;
        ui::Frame full;
        full.maxWidth = ui::kInfinity;
        content = ui::firstFitting({
            ui::row({ ruleList(*this).frame(fixed), ruleDetail(*this).frame(full) }, ui::VAlign::top, 16),
            ui::column({ ruleList(*this).frame(full), ruleDetail(*this).frame(full) }, ui::HAlign::leading, 16),
        });
    }
    return ProductPage { componentText("modes.panel.title"), componentText("modes.panel.subtitle"),
        "slider.horizontal.3", ui::emptyView(), std::move(content) };
}

ui::View DictationModesPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto& library = model->library();
    return DictationModesView {
        *library.dictationModeRules,
        library.selectedDictationModeRule(),
        [model] { model->library().addDictationModeRule(); },
        [model](UUID id) { model->library().deleteDictationModeRule(id); },
        [model](UUID id, Move direction) { model->library().moveDictationModeRule(id, direction); },
        [model](UUID id) { model->library().selectedDictationModeRuleID = id; },
        [model](DictationModeRule rule) { model->library().saveDictationModeRule(std::move(rule)); },
    };
}

} // namespace lumora
