/*
 * Builds the page that lists, searches, tests and adds snippets. Each run of body reads the
 * snippets from the model in the environment and the passing choices (search text, row being
 * edited, snippet being previewed, open sheet) from the page's own states, then stacks toolbar,
 * import help, list, preview and feedback. Handlers capture the model or copies of those states
 * and write back through them, so they can run long after the body that made them. The creation
 * sheet is opened by setting one flag, from the header's button or from the example offered when
 * there are no snippets.
 */
#include "ui/pages/library/SnippetsPage.hpp"

#include <memory>
#include <utility>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SnippetRow.hpp"
#include "ui/pages/library/SnippetCreationSheet.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::ProductPages {

namespace {

using SnippetsModel = std::shared_ptr<LumoraModel>;

ui::View secondaryCaption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

// The count and the export button go by the whole library, not by the search: with 12 snippets of
// which 2 match, the summary still gets 12 and export stays enabled.
ui::View snippetsToolbar(Snippets const& page, SnippetsModel const& model)
{
    auto const& snippets = *model->library().snippets;
    auto const search = SearchField { page.search.binding(), componentText("snippets.search.aria") };
    auto const actions = ui::row(
        {
            ui::button(componentText("snippets.action.importJSON"),
                [model] {
                    // The task is kept in the library state because the handler's own locals end
                    // with the press. Import and export share this one slot, so a later start
                    // replaces the task held there.
                    model->library().libraryFileTask
                        = spawn(model->mainExecutor(), model->library().importSnippetsJSON());
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .fixedSize()
                .id("snippets-import"),
            ui::button(componentText("snippets.action.exportJSON"),
                [model] {
                    model->library().libraryFileTask
                        = spawn(model->mainExecutor(), model->library().exportSnippetsJSON());
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .disabled(snippets.empty())
                .fixedSize()
                .id("snippets-export"),
            secondaryCaption(Snippets::countSummary(snippets.size())).fixedSize().id("snippets-count"),
        },
        ui::VAlign::center, 8);
    // Two layouts of the same parts, the wide one first: a single row if it fits, else the search
    // field stretched over the full width with the actions below it. The order matters, since the
    // first that fits is taken.
    return ui::firstFitting({ ui::row({ search, ui::spacer(), actions }, ui::VAlign::center, 10),
                                ui::column({ ui::View(search).frame(ui::Frame { .maxWidth = ui::kInfinity }), actions },
                                    ui::HAlign::leading, 10) })
        .fixedSize(false, true)
        .id("snippets-toolbar");
}

// Whether the format is unfolded lives in the page's formatShown, not in this function, so it
// survives the view being built again.
ui::View importHelp(Snippets const& page)
{
    auto const box = ui::Shape::rounded(9);
    auto code = ui::Font::forStyle(ui::TextStyle::caption);
    code.design = ui::FontDesign::monospaced;
    auto const detail = ui::column(
        {
            secondaryCaption(componentText("snippets.import.formatDetail")),
            ui::text(Snippets::importExample())
                .font(code)
                .padding(12)
                .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                .innerStroke(box, ui::Paint(DesignSystem::hairline.resolved()))
                .id("snippets-example"),
        },
        ui::HAlign::leading, 8);
    return ui::column(
        {
            secondaryCaption(componentText("snippets.import.hint")),
            ui::disclosure(componentText("snippets.import.formatLabel"), page.formatShown.binding(), detail)
                .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium))
                .id("snippets-format"),
        },
        ui::HAlign::leading, 8);
}

// Has three outcomes: no snippets at all offers the example, snippets that all fail the search
// give a plain notice, and otherwise the rows are shown. The library is tested before the search,
// so an empty library shows the example even while a search is typed.
ui::View snippetList(Snippets const& page, SnippetsModel const& model)
{
    auto const& snippets = *model->library().snippets;
    if (snippets.empty()) {
        // The handler needs the page after this call has returned, so it captures a copy and not
        // the reference.
        auto const self = page;
        return ui::column(
            {
                ui::View(InlineEmpty { "text.badge.plus", componentText("snippets.empty.title"),
                    componentText("snippets.empty.detail"), std::nullopt, nullptr }),
                ui::button(
                    componentText("snippets.empty.firstAction"), [self, model] { self.startExample(model->library()); })
                    .buttonStyle(ui::ButtonStyle::prominent)
                    .tint(DesignSystem::accent.resolved())
                    .id("snippets-example-start"),
            },
            ui::HAlign::leading, 12);
    }
    auto const filtered = Snippets::filteredSnippets(snippets, *page.search);
    if (filtered.empty())
        return InlineEmpty { "magnifyingglass", componentText("meetings.list.noResultTitle"),
            componentText("snippets.empty.noMatchDetail"), std::nullopt, nullptr };
    // The filter gives pointers into the model's vector, which a later change to the library could
    // leave dangling. The row builders run later, so the snippets are copied into a vector that
    // both of them share and keep alive.
    auto shown = std::make_shared<std::vector<Snippet>>();
    shown->reserve(filtered.size());
    for (auto const* snippet : filtered)
        shown->push_back(*snippet);
    // All rows get the same two bindings, and each state holds one snippet at most; that is what
    // limits the page to one edited row and one preview.
    auto const editing = page.editing.binding();
    auto const preview = page.previewSnippet.binding();
    // Rows are named by the snippet's id, not by its position: when a search moves a snippet from
    // index 5 to index 0, its row keeps the same name.
    return ui::lazyColumn(
        shown->size(), [shown](std::size_t i) { return "snippet-" + (*shown)[i].id.uuidString(); },
        [shown, editing, preview](std::size_t i) {
            return ui::View(SnippetRow { (*shown)[i], editing, preview });
        },
        ui::HAlign::leading, 8);
}

// Shows the snippet held by value in previewSnippet, without looking it up in the library. Closing
// sets that state to none, and the next body then leaves the panel out.
ui::View previewPanel(Snippets const& page, Snippet const& snippet)
{
    auto const shape = ui::Shape::rounded(10);
    auto const preview = page.previewSnippet;
    return Panel { componentText("snippets.preview.title"), componentText("snippets.preview.subtitle"), ui::emptyView(),
        ui::column(
            {
                ui::text(componentText("snippets.preview.ifYouSay", { { "trigger", snippet.trigger } }))
                    .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
                ui::text(snippet.content)
                    .padding(12)
                    .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                    .background(ui::Paint(DesignSystem::primary.resolved().opacity(0.04)), shape)
                    .id("snippets-preview-content"),
                ui::row(
                    { ui::spacer(),
                        ui::button(componentText("snippets.preview.close"), [preview] { preview.set(std::nullopt); })
                            .buttonStyle(ui::ButtonStyle::bordered)
                            .id("snippets-preview-close") },
                    ui::VAlign::center, 8),
            },
            ui::HAlign::leading, 10) }
        .body()
        .id("snippets-preview");
}

} // namespace

// The pointers refer to elements of `snippets` and stay valid only while that vector lives and
// isn't changed, so callers must copy what they want to keep.
std::vector<Snippet const*> Snippets::filteredSnippets(std::vector<Snippet> const& snippets, std::string const& search)
{
    std::vector<Snippet const*> passing;
    auto const locale = library::sortLocale();
    for (auto const& snippet : snippets) {
        // An empty search passes everything without a comparison. The search isn't trimmed: a
        // single blank keeps just the snippets that contain a blank. Content is compared only when
        // the trigger doesn't match, and a snippet matching in both is still added once.
        if (search.empty() || text::containsInsensitive(snippet.trigger, search, text::Folding::caseOnly, locale)
            || text::containsInsensitive(snippet.content, search, text::Folding::caseOnly, locale))
            passing.push_back(&snippet);
    }
    return passing;
}

std::string Snippets::countSummary(std::size_t count)
{
    return componentText("snippets.count.summary", { { "count", std::to_string(count) } });
}

// The doubled backslash keeps a literal \n in the text shown, which is how JSON writes a line
// break within a string; a real line break there would make the example invalid JSON.
std::string Snippets::importExample()
{
    return "[\n  {\n    \"trigger\": \"ma signature\",\n    \"content\": \"Cordialement,\\nAlix Dumarest\"\n  }\n]";
}

// Replaces both pending texts before raising the flag, so the sheet finds the example in its
// fields when it is first built. Nothing is added to the library until Create is pressed there.
void Snippets::startExample(LibraryState& library) const
{
    library.newSnippetTrigger = componentText("snippets.example.trigger");
    library.newSnippetContent = componentText("snippets.example.signatureContent");
    isAddingSnippet.set(true);
}

ui::View Snippets::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // The handlers below outlive this call, so they capture a copy of the page instead of `this`;
    // setting a state through the copy has to reach the value the page itself reads.
    auto const self = *this;
    std::vector<ui::View> content {
        snippetsToolbar(*this, model),
        importHelp(*this),
        snippetList(*this, model).id("snippets-list"),
    };
    // The panel exists only while a snippet is being previewed, and it goes between the list and
    // the feedback.
    if (auto const& preview = *previewSnippet)
        content.push_back(previewPanel(*this, *preview));
    content.push_back(OperationFeedback { *model->operationMessage });
    auto const add = ui::button(componentText("snippets.action.new"), [self] { self.isAddingSnippet.set(true); })
                         .buttonStyle(ui::ButtonStyle::prominent)
                         .tint(DesignSystem::accent.resolved())
                         .id("snippets-add");
    // Cancel and Create close by clearing the flag that the sheet's presentation is bound to
    // below, so the page and the sheet agree on whether it is open.
    auto const sheet = SnippetCreationSheet { [self] { self.isAddingSnippet.set(false); } };
    return ui::View(ProductPage { componentText("snippets.header.title"), componentText("snippets.header.subtitle"),
                        "text.badge.plus", add, ui::group(std::move(content)) })
        .sheet(isAddingSnippet.binding(), ui::View(sheet))
        .accessibilityIdentifier("page-snippets")
        .id("page-snippets");
}

} // namespace lumora::ProductPages
