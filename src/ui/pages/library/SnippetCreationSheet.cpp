/*
 * Builds the form that turns a typed trigger and content into a snippet. The two fields write
 * straight into the pending texts of the model's library state, body reads those same texts to
 * decide whether Create is enabled, and pressing Create has the model add a snippet from them. The
 * sheet holds no text of its own, so what was typed outlives it; its one member is the callback
 * through which Cancel and Create ask the owner to close it.
 */
#include "ui/pages/library/SnippetCreationSheet.hpp"

#include <memory>
#include <utility>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "library/SnippetImportRecord.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::View snippetFields(std::shared_ptr<LumoraModel> const& model)
{
    auto const shape = ui::Shape::rounded(10);
    // Both bindings read the model whenever they are asked and assign the whole new text on a
    // change, untrimmed. They hold the shared model, so it stays alive as long as the fields do.
    auto const trigger = ui::Binding<std::string>([model] { return *model->library().newSnippetTrigger; },
        [model](std::string const& text) { model->library().newSnippetTrigger = text; });
    auto const content = ui::Binding<std::string>([model] { return *model->library().newSnippetContent; },
        [model](std::string const& text) { model->library().newSnippetContent = text; });
    return ui::column(
        {
            FieldLabel { componentText("snippets.sheet.triggerLabel"), componentText("snippets.sheet.triggerHint") },
            ui::textField(componentText("snippets.sheet.triggerPlaceholder"), trigger)
                .accessibilityLabel(componentText("snippets.field.triggerAria"))
                .id("snippet-sheet-trigger"),
            FieldLabel { componentText("snippets.field.insertAria"), std::nullopt },
            ui::textEditor(content)
                .padding(10)
                .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 96 })
                .background(DesignSystem::insetFill.resolved().opacity(0.55), shape)
                .clip(shape)
                .stroke(shape, DesignSystem::hairline.resolved(), 1)
                .accessibilityLabel(componentText("snippets.field.contentAria"))
                .id("snippet-sheet-content"),
            ui::text(componentText("snippets.formattingHelp"))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved()),
        },
        ui::HAlign::leading, 12)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

} // namespace

// Runs the validation and keeps only whether it gave a result; the validated fields are dropped. A
// trigger of three blanks trims to nothing, so the answer is false whatever the content.
bool SnippetCreationSheet::canCreate(std::string const& trigger, std::string const& content)
{
    return validatedSnippetFields(trigger, content).has_value();
}

ui::View SnippetCreationSheet::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Copied out of the sheet because the buttons call it after body has returned, when this sheet
    // value may be gone.
    auto const close = onClose;
    // Fixed for this build of the view: Create follows the typing only as body runs again and
    // reads the texts anew.
    bool const enabled = canCreate(*model->library().newSnippetTrigger, *model->library().newSnippetContent);
    auto const actions = AdaptiveActionLine {
        [close] {
            return ui::button(componentText("action.button.cancel"), close)
                .buttonStyle(ui::ButtonStyle::bordered)
                .cancelAction()
                .id("snippet-sheet-cancel");
        },
        [close, model, enabled] {
            auto const title = componentText("snippets.action.create");
            return ui::button(title,
                [close, model] {
                    // No text is passed: the model takes the pending ones that the fields have
                    // been writing.
                    model->library().addSnippet();
                    close(); // a refusal closes too; the model keeps the texts and says why
                })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .accessibilityLabel(title)
                .disabled(!enabled)
                .id("snippet-sheet-create");
        },
    };
    // Only the fields scroll, in at most 300 of height; the heading and the buttons sit outside
    // the scroll and stay in sight however long the content grows. The width is set to 480 and the
    // height is left open.
    return ui::column(
        {
            ui::column(
                {
                    ui::text(componentText("snippets.action.new"))
                        .font(ui::Font::forStyle(ui::TextStyle::headline))
                        .accessibilityTrait("header"),
                    ui::text(componentText("snippets.sheet.example"))
                        .font(ui::Font::forStyle(ui::TextStyle::caption))
                        .foreground(DesignSystem::secondaryText.resolved()),
                },
                ui::HAlign::leading, 4),
            ui::scroll(snippetFields(model)).frame(ui::Frame { .maxHeight = 300 }).id("snippet-sheet-scroll"),
            ui::divider(),
            ui::View(actions),
        },
        ui::HAlign::leading, 16)
        .padding(20)
        .frame(480, std::nullopt)
        .background(DesignSystem::canvas.resolved())
        .id("snippet-sheet");
}

} // namespace lumora
