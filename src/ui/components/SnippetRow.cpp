/*
 * Shows a snippet either as a display row or as an inline editor, chosen at construction from the
 * page's `editing` binding. Edit copies the snippet's texts into the row's two states and then
 * sets `editing`. Save hands those states to the model's library and clears `editing`, while
 * Cancel only clears it. The button closures capture bindings, states, id and model by value, so
 * they do not refer to the row value that built them.
 */
#include "ui/components/SnippetRow.hpp"

#include <memory>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::View displayRow(SnippetRow const& row, std::shared_ptr<LumoraModel> const& model)
{
    auto const& snippet = row.snippet;
    // The catalog texts name the trigger under different placeholders, "trigger" in some and
    // "name" in others, so the caller passes the one its key uses; a wrong one would stay unfilled
    // in the label.
    auto const named = [&](char const* key, char const* placeholder) {
        return componentText(key, { { placeholder, snippet.trigger } });
    };
    auto const texts
        = ui::column({ ui::label(snippet.trigger, "quote.bubble").font(ui::Font::forStyle(ui::TextStyle::headline)),
                         ui::text(snippet.content)
                             .font(ui::Font::forStyle(ui::TextStyle::callout))
                             .foreground(DesignSystem::secondaryText.resolved())
                             .lineLimit(3) },
            ui::HAlign::leading, 5);
    // Test only hands the whole snippet to the page through `preview`; the row itself shows
    // nothing for it.
    auto const preview = row.preview;
    auto test = ui::button(componentText("snippets.action.test"), [preview, snippet] { preview.set(snippet); })
                    .buttonStyle(ui::ButtonStyle::borderless)
                    .help(componentText("snippets.preview.help"))
                    .accessibilityLabel(named("snippets.action.testAria", "trigger"));
    auto const editing = row.editing;
    auto const trigger = row.trigger;
    auto const content = row.content;
    auto edit = ui::button(ui::symbol("pencil"),
        [editing, trigger, content, snippet] {
            // The states are filled before `editing` is set, so the editor opens with this
            // snippet's texts and not with what an earlier, cancelled edit left there.
            trigger.set(snippet.trigger);
            content.set(snippet.content);
            editing.set(snippet);
        })
                    .buttonStyle(ui::ButtonStyle::borderless)
                    .help(componentText("modes.rule.edit"))
                    .accessibilityLabel(named("action.row.edit", "name"));
    // The delete closure names the snippet by id alone and shares ownership of the model, which
    // therefore lives as long as the closure does.
    auto const id = snippet.id;
    auto remove
        = ui::View(ConfirmingDestructiveButton { componentText("snippets.confirm.deleteTitle"),
                       named("snippets.confirm.deleteDetail", "trigger"), componentText("action.button.delete"),
                       [model, id] { model->library().deleteSnippet(id); }, [] { return ui::symbol("trash"); } })
              .buttonStyle(ui::ButtonStyle::borderless)
              .help(componentText("action.button.delete"))
              .accessibilityLabel(named("action.row.delete", "name"));
    return ui::row({ texts, ui::spacer(), std::move(test), std::move(edit), std::move(remove) }, ui::VAlign::top);
}

// Returns the editor's parts for the body to stack. The fields write into the row's states, not
// into the snippet, so typing changes nothing in the library before Save.
std::vector<ui::View> editor(SnippetRow const& row, std::shared_ptr<LumoraModel> const& model)
{
    auto const shape = ui::Shape::rounded(8, true);
    ui::Frame editorHeight;
    editorHeight.minHeight = 70;
    auto const editing = row.editing;
    auto const trigger = row.trigger;
    auto const content = row.content;
    auto const id = row.snippet.id;
    // Clearing `editing` is enough to close the editor: the rebuilt row finds no snippet there,
    // compares unequal through `beingEdited` and is drawn in its display form.
    auto cancel = ui::button(componentText("action.button.cancel"), [editing] { editing.set(std::nullopt); });
    // Save is never disabled: the model refuses what it must, with its message, and the editor closes anyway.
    auto save = ui::button(componentText("action.button.save"),
        [model, id, trigger, content, editing] {
            // The id tells which snippet is meant, so the trigger can itself be changed here. The
            // states are read at the press, not when the button is built.
            model->library().updateSnippet(id, *trigger, *content);
            editing.set(std::nullopt);
        })
                    .buttonStyle(ui::ButtonStyle::prominent)
                    .tint(DesignSystem::accent.resolved());
    return { ui::textField(componentText("modes.field.trigger"), trigger.binding())
                 .accessibilityLabel(componentText("snippets.field.triggerAria")),
        ui::textEditor(content.binding())
            .accessibilityLabel(componentText("snippets.field.contentAria"))
            .frame(editorHeight)
            .padding(8)
            .background(DesignSystem::primary.resolved().opacity(0.035), shape)
            .clip(shape),
        components::wrapping(ui::text(componentText("snippets.formattingHelp"))
                                 .font(ui::Font::forStyle(ui::TextStyle::caption))
                                 .foreground(DesignSystem::secondaryText.resolved())),
        ui::row({ ui::spacer(), std::move(cancel), std::move(save) }, ui::VAlign::center) };
}

} // namespace

ui::View SnippetRow::body() const
{
    // The model is taken from the environment while the body runs and passed on as a shared
    // pointer, because the button closures need it later, when they are pressed.
    auto const model = ui::environmentObject<LumoraModel>();
    // The choice rests on ids: with snippets 1 and 2 listed and 2 held in `editing`, row 1 keeps
    // its display form and row 2 opens its editor.
    auto parts = beingEdited ? editor(*this, model) : std::vector<ui::View> { displayRow(*this, model) };
    return workspaceCard(ui::column(std::move(parts), ui::HAlign::leading, 10), false);
}

} // namespace lumora
