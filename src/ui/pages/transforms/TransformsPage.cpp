#include "ui/pages/transforms/TransformsPage.hpp"

#include "account/PolishAction.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/WritingStyle.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "text/WordDiff.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/components/TransformationDiffView.hpp"
#include "ui/pages/transforms/CustomTransforms.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/CommandPalette.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FlowLayout.hpp"

namespace lumora {

namespace {

using Model = std::shared_ptr<LumoraModel>;

ui::View emptyAction() { return ui::emptyView(); }

ui::View prerequisitesPanel(Model const& model)
{
    auto const ready = model->insertion().aiProcessingReadiness();
    auto const subtitle = !ready.signedIn ? componentText("transforms.prerequisite.signIn")
        : !ready.backendUsable            ? componentText("transforms.prerequisite.backend")
        : !ready.transformsOffered        ? componentText("transforms.prerequisite.unavailableHere")
                                          : componentText("transforms.prerequisite.allReady");
    bool const serviceReady = ready.backendUsable && ready.transformsOffered;
    std::vector<ui::View> content {
        FlowLayout(16, 8, ui::VAlign::center)({
            ui::View(StatusPill { ready.signedIn ? componentText("transforms.prerequisite.signedIn")
                                                 : componentText("diagnostics.check.signedOut"),
                         ready.signedIn ? StatusPillTone::ready : StatusPillTone::attention })
                .id("pill-account"),
            ui::View(StatusPill { serviceReady      ? componentText("transforms.prerequisite.backendReady")
                             : !ready.backendUsable ? componentText("transforms.prerequisite.backendMissing")
                                                    : componentText("transforms.prerequisite.backendWithoutAI"),
                         serviceReady ? StatusPillTone::ready : StatusPillTone::attention })
                .id("pill-backend"),
        }),
    };
    if (!ready.signedIn || !ready.backendUsable) {
        std::vector<ui::View> actions;
        auto const toSettings = [model] { model->selectSection(Section::settings); };
        if (!ready.signedIn)
            actions.push_back(ui::button(componentText("action.button.signIn"), toSettings)
                                  .buttonStyle(ui::ButtonStyle::prominent)
                                  .tint(DesignSystem::accent.resolved())
                                  .id("prerequisite-signIn"));
        if (!ready.backendUsable)
            actions.push_back(
                ui::button(componentText("action.button.openSettings"), toSettings).id("prerequisite-settings"));
        actions.push_back(ui::spacer(0));
        content.push_back(ui::row(std::move(actions)).id("prerequisite-actions"));
    }
    return ui::View(Panel { componentText("transforms.prerequisite.title"), subtitle, emptyAction(),
                        ui::column(std::move(content), ui::HAlign::leading, 12) })
        .id("panel-prerequisites");
}

ui::View sourcePanel(Model const& model)
{
    auto const& transcript = *model->dictation().transcript;
    bool const empty = transformSourceIsEmpty(transcript);
    auto const subtitle = empty ? componentText("transforms.source.subtitleEmpty")
                                : componentText("transforms.source.subtitleReady",
                                    { { "count", std::to_string(text::graphemeCount(transcript)) } });
    std::vector<ui::View> content;
    if (empty)
        content.push_back(InlineEmpty { "doc.plaintext", componentText("transforms.source.empty.title"),
            componentText("transforms.source.empty.detail"), std::nullopt, nullptr });
    auto const shape = ui::Shape::rounded(10);
    ui::Binding<std::string> const source([model] { return *model->dictation().transcript; },
        [model](std::string value) { model->dictation().transcript = std::move(value); });
    content.push_back(ui::textEditor(source)
                          .padding(10)
                          .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = empty ? 88.0 : 120.0 })
                          .background(DesignSystem::insetFill.resolved().opacity(0.55), shape)
                          .clip(shape)
                          .stroke(shape, DesignSystem::hairline.resolved(), 1)
                          .accessibilityLabel(componentText("transforms.source.fieldAria"))
                          .id("transforms-source"));
    auto const items = [model, empty] {
        return std::vector<ui::View> {
            ui::button("Coller", [model] { model->insertion().pasteTransformSource(); })
                .accessibilityLabel(componentText("transforms.source.action.pasteAria"))
                .id("source-paste"),
            ui::button(componentText("dictation.mic.label"), [model] { model->selectSection(Section::home); })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .accessibilityLabel(componentText("transforms.source.action.dictateAria"))
                .id("source-dictate"),
            ui::button(componentText("action.button.clear"), [model] { model->insertion().clearTransformSource(); })
                .disabled(empty)
                .id("source-clear"),
            ui::spacer(0),
        };
    };
    content.push_back(ui::firstFitting({ ui::row(items(), ui::VAlign::center, 10).id("source-actions-row"),
        ui::column(items(), ui::HAlign::leading, 8).id("source-actions-column") }));
    return ui::View(Panel { componentText("transforms.source.title"), subtitle, emptyAction(),
                        ui::column(std::move(content), ui::HAlign::leading, 12) })
        .id("panel-source");
}

ui::View styleChooser(Model const& model)
{
    auto const style
        = std::string(rawValue(model->library().writingStyleForApplication(*model->dictation().targetApplication)));
    auto const card = workspaceCard(ui::row({ ui::symbol("textformat.size").foreground(DesignSystem::accent.resolved()),
        ui::column({ ui::text(componentText("transforms.style.active", { { "style", style } }))
                           .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
                       ui::text(componentText("transforms.style.detail"))
                           .font(ui::Font::forStyle(ui::TextStyle::caption))
                           .foreground(DesignSystem::secondaryText.resolved()) },
            ui::HAlign::leading, 2),
        ui::spacer(0), ui::symbol("chevron.right").foreground(DesignSystem::secondaryText.resolved()) }));
    return ui::button(card, [model] { model->selectSection(Section::styles); })
        .buttonStyle(ui::ButtonStyle::plain)
        .accessibilityLabel(componentText("transforms.style.openAria"))
        .accessibilityValue(style)
        .id("style-chooser");
}

ui::View builtInRow(Model const& model, BuiltInTransform const& transform, std::optional<std::string> const& blocking)
{
    auto const action = transform.action();
    bool const running = *model->insertion().activeTransformIdentity == std::optional<std::string>(rawValue(action));
    ui::View trailing
        = running ? ui::progress(std::nullopt, true).id("progress-" + transform.id()) : ui::symbol("arrow.right");
    auto const card = workspaceCard(
        ui::row({ ui::symbol(std::string(CommandPalette::commandSymbol(transform.command)))
                        .font(ui::Font::forStyle(ui::TextStyle::title3))
                        .foreground(DesignSystem::accent.resolved())
                        .frame(36, std::nullopt),
                    ui::column({ ui::text(transform.title()).font(ui::Font::forStyle(ui::TextStyle::headline)),
                                   ui::text(transform.detail())
                                       .font(ui::Font::forStyle(ui::TextStyle::caption))
                                       .foreground(DesignSystem::secondaryText.resolved()) },
                        ui::HAlign::leading, 4),
                    ui::spacer(0), trailing },
            ui::VAlign::center, 14));
    return ui::button(card, [model, action] { model->insertion().runAITransform(action, std::nullopt); })
        .buttonStyle(ui::ButtonStyle::plain)
        .disabled(blocking.has_value())
        .accessibilityLabel(transform.title())
        .accessibilityHint(blocking ? *blocking : componentText("transforms.action.runHint"))
        .id("builtin-" + transform.id());
}

ui::View resultPanel(Model const& model)
{
    auto const counts = model->insertion().transformationPreviewChangeCounts();
    auto const actions = ui::row(
        { ui::button(componentText("transforms.result.copy"),
              [model] {
                  model->insertion().copyTransformationResult();
              }).id("result-copy"),
            ui::spacer(0),
            ui::button(
                componentText("transforms.result.undo"), [model] { model->insertion().cancelTransformationPreview(); })
                .buttonStyle(ui::ButtonStyle::bordered)
                .accessibilityLabel(componentText("transforms.result.undoAria"))
                .id("result-undo") });
    return ui::View(
        Panel { componentText("transforms.result.title"), componentText("transforms.result.subtitle"), emptyAction(),
            ui::column({ ui::View(TransformationDiffView {
                             model->insertion().transformationPreviewSegments(), counts.first, counts.second }),
                           actions },
                ui::HAlign::leading, 12) })
        .id("panel-result");
}

// Collapsed each time the page is shown: its own state.
struct TransformTips {
    std::string exampleName;
    ui::State<bool> expanded { false };

    ui::View body() const
    {
        auto const content = ui::column(
            { ui::text(componentText("transforms.tip.inApp")),
                ui::text(componentText("transforms.tip.custom", { { "name", exampleName } })).id("tip-custom"),
                ui::text(componentText("transforms.tip.selectionCheck")) },
            ui::HAlign::leading, 8)
                                 .font(ui::Font::forStyle(ui::TextStyle::caption))
                                 .foreground(DesignSystem::secondaryText.resolved())
                                 .padding({ 8, 0, 0, 0 });
        return workspaceCard(ui::disclosure(componentText("transforms.tip.title"), expanded.binding(), content)
                                 .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium))
                                 .id("tips"));
    }
};

} // namespace

std::string BuiltInTransform::id() const { return std::string(rawValue(command)); }

std::string BuiltInTransform::title() const { return componentText(titleKey(command)); }

std::string BuiltInTransform::detail() const { return componentText("transforms.builtIn." + id() + ".detail"); }

PolishAction BuiltInTransform::action() const
{
    switch (command) {
    case TextCommand::summarize:
        return PolishAction::summarize;
    case TextCommand::email:
        return PolishAction::email;
    default:
        return PolishAction::concise;
    }
}

bool transformSourceIsEmpty(std::string const& transcript)
{
    return text::trimmingWhitespaceAndNewlines(transcript).empty();
}

std::optional<std::string> transformsBlockingMessage(LumoraModel& model)
{
    if (transformSourceIsEmpty(*model.dictation().transcript))
        return componentText("transforms.state.needSource");
    if (*model.insertion().isTransforming)
        return componentText("transforms.state.running");
    auto const ready = model.insertion().aiProcessingReadiness();
    if (!ready.signedIn)
        return componentText("transforms.prerequisite.signIn");
    if (!ready.backendUsable)
        return componentText("transforms.prerequisite.backend");
    if (!ready.transformsOffered)
        return componentText("transforms.prerequisite.unavailableHere");
    return std::nullopt;
}

namespace ProductPages {

void Transforms::createTransform(LumoraModel& model) const
{
    auto const before = model.library().customTransforms->size();
    model.insertion().addCustomTransform(*customName, *customInstruction, *newTransformShortcut);
    // A refusal adds nothing: the user corrects the texts rather than typing them again.
    if (model.library().customTransforms->size() != before) {
        customName.set(std::string());
        customInstruction.set(std::string());
    }
    newTransformShortcut.set(std::nullopt);
    isPresentingNewTransform.set(false);
}

void Transforms::cancelCreation() const
{
    newTransformShortcut.set(std::nullopt);
    isPresentingNewTransform.set(false);
}

ui::View Transforms::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const self = *this;
    auto const blocking = transformsBlockingMessage(*model);
    std::vector<ui::View> content { prerequisitesPanel(model), sourcePanel(model), styleChooser(model) };
    if (blocking && !*model->insertion().isTransforming)
        content.push_back(ui::label(*blocking, "info.circle")
                              .font(ui::Font::forStyle(ui::TextStyle::caption))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .id("blocking-note"));
    for (auto const& transform : transforms)
        content.push_back(builtInRow(model, transform, blocking));
    // The outcome of a run shows beside the transforms that ran it, not below the page's fold.
    content.push_back(ui::View(OperationFeedback { *model->operationMessage }).id("transforms-feedback"));
    if (model->insertion().transformationPreview->has_value())
        content.push_back(resultPanel(model));
    content.push_back(customTransformsSection(model, *this, blocking));
    auto const& customs = *model->library().customTransforms;
    content.push_back(ui::View(
        TransformTips { customs.empty() ? componentText("transforms.tip.customExample") : customs.front().name }));

    auto const create = ui::button(
        componentText("transforms.custom.action.create"), [self] { self.isPresentingNewTransform.set(true); })
                            .buttonStyle(ui::ButtonStyle::prominent)
                            .tint(DesignSystem::accent.resolved())
                            .id("custom-create");
    auto const sheet
        = TransformCreationSheet { customName.binding(), customInstruction.binding(), newTransformShortcut.binding(),
              [self, model] { self.createTransform(*model); }, [self] { self.cancelCreation(); } };
    return ui::View(ProductPage { title(Section::transforms), componentText("transforms.page.subtitle"),
                        "wand.and.stars", create, ui::group(std::move(content)) })
        .sheet(isPresentingNewTransform.binding(), ui::View(sheet))
        .accessibilityIdentifier("page-transforms")
        .id("page-transforms");
}

} // namespace ProductPages

} // namespace lumora
