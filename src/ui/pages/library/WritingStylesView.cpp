/*
 * Builds the page on which a writing style is chosen and writing samples are kept. Body takes the
 * application that dictation targets, asks the library which style is in effect for it, and passes
 * that one answer to the transforms card, the override switch, the style cards and the panel
 * title, so that they agree. Choosing a card changes either the application's own style or the
 * default, depending on whether the application has one at the time of the press. Samples are
 * typed into the page's own states and go to the model only when added.
 */
#include "ui/pages/library/WritingStylesView.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/WritingStyle.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/Characters.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {
namespace {

using Model = std::shared_ptr<LumoraModel>;

// Reaching this number disables the add button: with 4 samples it can still be pressed, with 5 it
// can't.
constexpr std::size_t maximumSamples = 5;

// The switch has no default, so a compiler that checks enumerations can point out a style added
// without an icon. The circle after it serves values outside the listed ones.
std::string_view styleIcon(WritingStyle style)
{
    switch (style) {
    case WritingStyle::veryCasual:
        return "hand.wave";
    case WritingStyle::casual:
        return "bubble.left.and.bubble.right";
    case WritingStyle::enthusiastic:
        return "hands.and.sparkles";
    case WritingStyle::clear:
        return "line.3.horizontal";
    case WritingStyle::concise:
        return "arrow.down.right.and.arrow.up.left";
    case WritingStyle::professional:
        return "briefcase";
    case WritingStyle::formal:
        return "text.book.closed";
    }
    return "circle";
}

// Asks for the interface language at each call and stores nothing, so a title built after a
// language change is in the new language.
std::string styleTitle(WritingStyle style) { return displayName(style, uiLanguageCode()); }

ui::View secondary(ui::View text)
{
    return text.font(ui::Font::forStyle(ui::TextStyle::caption)).foreground(DesignSystem::secondaryText.resolved());
}

// The whole card is a single button, so a press anywhere on it leads to the transforms section. It
// is passed as unselected because it is a link, not one of the choices. The style is named only in
// its detail line.
ui::View transformsCard(Model const& model, WritingStyle effective)
{
    auto const content = ui::row(
        { ui::symbol("wand.and.stars").foreground(DesignSystem::accent.resolved()),
            ui::column({ ui::text(componentText("styles.transforms.linkTitle"))
                               .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
                           secondary(ui::text(componentText(
                                         "styles.transforms.linkDetail", { { "style", styleTitle(effective) } })))
                               .fixedSize(false, true) },
                ui::HAlign::leading, 3),
            ui::spacer(), ui::symbol("chevron.right").foreground(DesignSystem::secondaryText.resolved()) },
        ui::VAlign::center, 12);
    return ui::button(workspaceCard(content, false), [model] { model->selectSection(Section::transforms); })
        .buttonStyle(ui::ButtonStyle::plain)
        .accessibilityLabel(componentText("styles.transforms.linkAria"))
        .id("styles-transforms");
}

ui::View applicationPanel(Model const& model, FocusedApplication const& target, WritingStyle effective)
{
    // The switch has no state of its own: it is on exactly when the library has a style for this
    // application. The application is captured by value, so the switch keeps acting on the one
    // named in the panel's title even if the dictation target changes meanwhile.
    auto const isOn
        = ui::Binding<bool>([model, target] { return model->library().applicationStyle(target).has_value(); },
            [model, target, effective](bool on) {
                if (on) {
                    // The override starts from the style already in effect; a different one is
                    // then chosen with the cards.
                    model->library().setApplicationStyle(effective, target);
                } else if (target.bundleIdentifier) {
                    model->library().removeApplicationStyle(target);
                }
            });
    return Panel { componentText("styles.app.overrideTitle", { { "app", target.name } }),
        componentText("styles.app.overrideSubtitle"), ui::emptyView(),
        ui::toggle(componentText("styles.app.overrideToggle", { { "app", target.name } }), isOn).id("styles-pin") };
}

// `selected` comes from the caller and is fixed for this build; it drives the mark, the card
// surface and the spoken value together. `target` may be none, in which case a press changes the
// default.
ui::View styleCard(
    Model const& model, std::optional<FocusedApplication> const& target, WritingStyle style, bool selected)
{
    auto const accent = DesignSystem::accent.resolved();
    auto const mark = selected ? ui::symbol("checkmark.circle.fill").foreground(accent)
                               : ui::symbol("circle").foreground(DesignSystem::secondaryText.resolved());
    ui::Frame area;
    area.maxWidth = ui::kInfinity;
    area.minHeight = 102;
    area.alignment = ui::Alignment::topLeading();
    auto const content
        = ui::column({ ui::row({ ui::symbol(std::string(styleIcon(style)))
                                     .font(ui::Font::forStyle(ui::TextStyle::title3))
                                     .foreground(accent),
                           ui::spacer(), mark }),
                         ui::text(styleTitle(style)).font(ui::Font::forStyle(ui::TextStyle::headline)),
                         secondary(ui::text(description(style, uiLanguageCode()))).fixedSize(false, true) },
            ui::HAlign::leading, 10)
              .frame(area);
    // The override is looked up at the press, not when the card is built, so a switch turned on or
    // off in between is respected. For example, with formal as the default and casual set for the
    // application, pressing concise replaces casual and leaves formal alone.
    auto choose = [model, target, style] {
        // A pinned application keeps its own style; otherwise the default changes.
        if (target && model->library().applicationStyle(*target)) {
            model->library().setApplicationStyle(style, *target);
            return;
        }
        // This is a plain assignment to the state, so the library has to be saved explicitly
        // afterwards.
        model->library().activeStyle = style;
        model->library().saveLibrary();
    };
    return ui::button(workspaceCard(content, selected), std::move(choose))
        .buttonStyle(ui::ButtonStyle::plain)
        .accessibilityLabel(componentText("styles.card.aria", { { "style", styleTitle(style) } }))
        .accessibilityValue(componentText(selected ? "styles.card.selected" : "styles.card.notSelected"))
        .id("style-" + std::string(rawValue(style)));
}

// Removal goes through a confirmation and names the sample by id. The id is copied into the
// handler because `sample` refers to an element of the model's list, which may have moved or gone
// by the time the user confirms.
ui::View sampleRow(Model const& model, WritingSample const& sample)
{
    auto remove = ui::View(ConfirmingDestructiveButton { componentText("styles.samples.deleteTitle"),
                               componentText("styles.samples.deleteMessage", { { "name", sample.title } }), "Supprimer",
                               [model, id = sample.id] { model->insertion().removeWritingSample(id); },
                               [] { return ui::symbol("trash"); } })
                      .buttonStyle(ui::ButtonStyle::borderless)
                      .accessibilityLabel(componentText("styles.samples.deleteAria", { { "name", sample.title } }));
    auto const count = std::to_string(WritingStylesView::wordCount(sample.text));
    return ui::row(
        { ui::column({ ui::text(sample.title)
                             .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
                         secondary(ui::text(componentText("styles.samples.wordCount", { { "count", count } }))) },
              ui::HAlign::leading, 3),
            ui::spacer(), std::move(remove) })
        .padding(12)
        .background(DesignSystem::primary.resolved().opacity(0.035), ui::Shape::rounded(10, true));
}

// Holds the form for a new sample, then the stored samples, then the model's message. The form's
// texts live in the page's states, so they remain when the view is built again.
ui::View sampleEditor(WritingStylesView const& page, Model const& model)
{
    auto const& samples = *model->library().writingSamples;
    auto const shape = ui::Shape::rounded(10, true);
    ui::Frame editorHeight;
    editorHeight.minHeight = 120;
    editorHeight.maxWidth = ui::kInfinity;
    // Copies of the states, not of their texts: the fields write through them, and the handler
    // reads from them what is there at the press.
    auto const title = page.sampleTitle;
    auto const text = page.sampleText;
    auto add = [model, title, text] {
        // Whether the sample was accepted is told by the list growing, so the size must be read
        // before the call. From 2 samples, an accepted one gives 3 and clears the fields; a
        // refused one leaves 2 and keeps them. The name is trimmed here, the text is passed as
        // typed.
        auto const before = model->library().writingSamples->size();
        model->insertion().addWritingSample(library::trimmed(*title), *text);
        // Only a sample this press added clears what was typed; a refusal leaves it to correct.
        if (model->library().writingSamples->size() > before) {
            title.set({});
            text.set({});
        }
    };
    // A name made only of blanks trims to nothing and keeps the button disabled. The text isn't
    // tested here: an empty one still reaches the model, which decides.
    bool const disabled = samples.size() >= maximumSamples || library::trimmed(*page.sampleTitle).empty();
    std::vector<ui::View> parts {
        ui::text(componentText("styles.samples.nameLabel")).font(ui::Font::forStyle(ui::TextStyle::subheadline)),
        ui::textField(componentText("styles.samples.namePlaceholder"), title.binding())
            .accessibilityLabel(componentText("styles.samples.nameLabel"))
            .id("sample-title"),
        ui::text(componentText("styles.samples.textLabel")).font(ui::Font::forStyle(ui::TextStyle::subheadline)),
        ui::textEditor(text.binding())
            .accessibilityLabel(componentText("styles.samples.textAria"))
            .frame(editorHeight)
            .padding(10)
            .background(DesignSystem::primary.resolved().opacity(0.035), shape)
            .stroke(shape, DesignSystem::hairline.resolved(), 1)
            .id("sample-text"),
        ui::row({ secondary(ui::text(componentText("styles.samples.wordCount",
                      { { "count", std::to_string(WritingStylesView::wordCount(*text)) } }))),
            ui::spacer(),
            ui::button(componentText("styles.samples.add"), std::move(add))
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .disabled(disabled)
                .id("sample-add") }),
    };
    for (auto const& sample : samples) {
        // The id ties a row to its sample, so removing the first of three leaves the names of the
        // other two rows unchanged.
        parts.push_back(sampleRow(model, sample).id(sample.id.uuidString()));
    }
    // Put in the form's own panel, so that the model's message appears near the button that may
    // have caused it.
    parts.push_back(OperationFeedback { *model->operationMessage });
    return ui::column(std::move(parts), ui::HAlign::leading, 10);
}

} // namespace

// Counts the runs of characters that aren't whitespace; punctuation standing alone between blanks
// therefore counts as a word. An empty or blank text gives 0. It goes by whole characters and not
// bytes, so a letter of several bytes is tested once.
std::size_t WritingStylesView::wordCount(std::string_view text)
{
    text::CharacterView const characters(text);
    std::size_t words = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        bool const blank = text::isWhitespace(characters[i]);
        // Adds one only where a word begins, that is at a nonblank character after a blank or at
        // the start. In " ab c" the a makes 1, the b adds nothing, and the c after the blank makes
        // 2.
        words += !blank && !inWord ? 1 : 0;
        inWord = !blank;
    }
    return words;
}

ui::View WritingStylesView::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // A reference into the model's state, used only while this body runs; the functions that build
    // handlers capture their own copies of it.
    auto const& target = *model->dictation().targetApplication;
    auto const effective = model->library().writingStyleForApplication(target);
    std::vector<ui::View> content { transformsCard(model, effective) };
    // Without a target there is nothing to override, and the built-in application gets no panel. A
    // target that has no bundle identifier does get one, since an empty optional differs from one
    // that holds a value.
    if (target && target->bundleIdentifier != std::optional<std::string>(builtInBundleIdentifier)) {
        content.push_back(applicationPanel(model, *target, effective));
    }
    std::vector<ui::View> cards;
    for (auto style : allWritingStyles()) {
        // The mark follows the style in effect, so for an application with its own style the
        // marked card is that one and not the default.
        cards.push_back(styleCard(model, target, style, style == effective));
    }
    content.push_back(Panel { componentText("styles.active.panelTitle", { { "style", styleTitle(effective) } }),
        description(effective, uiLanguageCode()), ui::emptyView(),
        AdaptiveTileGrid { AdaptiveTileGrid::Density::card, 14, ui::HAlign::center, std::move(cards) } });
    content.push_back(Panel {
        componentText("styles.samples.title", { { "count", std::to_string(model->library().writingSamples->size()) } }),
        componentText("styles.samples.subtitle"), ui::emptyView(), sampleEditor(*this, model) });
    return ProductPage { componentText("nav.section.styles"), componentText("styles.panel.subtitle"), "textformat.size",
        ui::emptyView(), ui::group(std::move(content)) };
}

} // namespace lumora
