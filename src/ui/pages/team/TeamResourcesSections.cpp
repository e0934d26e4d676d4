// The resources category: the workspace's shared vocabulary and snippets.
#include <memory>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/Panel.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/pages/team/TeamResourcesText.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::team {

namespace {

// The action goes to the confirming button, with the title and message of its question, and is not
// run from here. Only a trash symbol is drawn, so the accessibility label and the help text have
// to say which item would be removed.
ui::View sharedResourceDelete(std::string title, std::string message, std::string accessibility, std::string help,
    std::function<void()> action, std::string id)
{
    return ui::View(
        ConfirmingDestructiveButton { std::move(title), std::move(message), componentText("team.confirm.removeAction"),
            std::move(action), [] { return ui::symbol("trash"); } })
        .buttonStyle(ui::ButtonStyle::borderless)
        .accessibilityLabel(std::move(accessibility))
        .help(std::move(help))
        .id(std::move(id));
}

// The State is taken by value, and the page's sheet must see what this copy sets. Setting the flag
// is all the button does; the sheet itself is attached in Team::body() and clears the flag when it
// closes.
ui::View sharedResourceAdd(std::string title, ui::State<bool> flag, std::string id)
{
    return ui::button(std::move(title), [flag] { flag.set(true); })
        .buttonStyle(ui::ButtonStyle::plain)
        .fixedSize()
        .id(std::move(id));
}

ui::View sharedTermRow(TeamDictionaryEntry const& entry, bool canManage, Model const& model)
{
    std::vector<ui::View> parts {
        ui::column(
            { ui::text(entry.term).font(ui::Font::forStyle(ui::TextStyle::body)), mutedCaption(termCaption(entry)) },
            ui::HAlign::leading, 2),
        ui::spacer(),
    };
    // The closure copies the whole entry, since the reference may be gone when the user confirms.
    // The id "delete" is the same in each row; rows are told apart by the key the list gives them.
    if (canManage)
        parts.push_back(sharedResourceDelete(
            componentText("team.confirm.removeTermTitle"),
            componentText("team.confirm.removeTermMessage", { { "term", entry.term } }),
            componentText("team.dictionary.action.deleteAccessibility", { { "term", entry.term } }),
            componentText("team.dictionary.action.deleteHelp", { { "term", entry.term } }),
            [model, entry] { model->account().deleteTeamDictionaryEntry(entry); }, "delete"));
    return ui::row(std::move(parts), ui::VAlign::center, 8).padding(ui::EdgeInsets { 3, 0, 3, 0 });
}

ui::View sharedSnippetRow(TeamSnippet const& snippet, bool canManage, Model const& model)
{
    auto const muted = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> parts {
        ui::column(
            {
                ui::text(snippet.trigger).font(ui::Font::forStyle(ui::TextStyle::headline)),
                ui::text(snippet.content)
                    .font(ui::Font::forStyle(ui::TextStyle::callout))
                    .foreground(muted)
                    .lineLimit(3),
                ui::text(languageLabel(snippet.language))
                    .font(ui::Font::forStyle(ui::TextStyle::caption2))
                    .foreground(muted),
            },
            ui::HAlign::leading, 3),
        ui::spacer(),
    };
    // As for terms, the closure owns a copy of the snippet, so the deletion names the item this
    // row showed even if the account's list has changed since.
    if (canManage)
        parts.push_back(sharedResourceDelete(
            componentText("team.confirm.removeSnippetTitle"),
            componentText("team.confirm.removeSnippetMessage", { { "trigger", snippet.trigger } }),
            componentText("team.snippets.action.deleteAccessibility", { { "trigger", snippet.trigger } }),
            componentText("team.snippets.action.deleteHelp", { { "trigger", snippet.trigger } }),
            [model, snippet] { model->account().deleteTeamSnippet(snippet); }, "delete"));
    // Aligned to the top because the content may take up to three lines; the trash button then
    // stays level with the trigger.
    return ui::row(std::move(parts), ui::VAlign::top, 8).padding(ui::EdgeInsets { 3, 0, 3, 0 });
}

} // namespace

// Only "auto" is translated, to the text for all languages. Any other code is shown as stored, so
// "fr" stays "fr".
std::string languageLabel(std::string const& code)
{
    return code == "auto" ? componentText("language.section.all") : code;
}

// With the language "fr" and no pronunciation the caption is "fr"; with one it is the localized
// pronunciation text followed by " · fr". The test is for presence, so an empty pronunciation
// still takes the longer form.
std::string termCaption(TeamDictionaryEntry const& entry)
{
    auto const language = languageLabel(entry.language);
    if (!entry.pronunciation)
        return language;
    return componentText("team.dictionary.pronounced", { { "pronunciation", *entry.pronunciation } }) + " · "
        + language;
}

ui::View sharedVocabularyPanel(ProductPages::Team const& page, Model const& model)
{
    // Read once for both the rows and the add button, so the panel never offers one without the
    // other's right.
    bool const canManage = model->account().canManageSelectedWorkspace();
    // A snapshot shared by the two list closures, which may run after this function returns. The
    // row count comes from the same vector, so an index stays in range even if the account's list
    // shrinks before the panel is rebuilt.
    auto const entries = std::make_shared<std::vector<TeamDictionaryEntry>>(*model->account().teamDictionaryEntries);
    // Keys come from the entry's id, not its index, so removing one term leaves the keys of the
    // others unchanged.
    ui::View content = entries->empty()
        ? mutedCaption(componentText("team.dictionary.empty"))
        : ui::lazyColumn(
            entries->size(), [entries](std::size_t i) { return "team-term-" + (*entries)[i].id.uuidString(); },
            [entries, canManage, model](std::size_t i) { return sharedTermRow((*entries)[i], canManage, model); },
            ui::HAlign::leading, 0);
    return Panel { componentText("team.dictionary.title"), componentText("team.dictionary.subtitle"),
        canManage
            ? sharedResourceAdd(componentText("dictionary.empty.addTerm"), page.isAddingSharedTerm, "team-term-add")
            : ui::emptyView(),
        std::move(content) }
        .body()
        .id("team-dictionary");
}

ui::View sharedSnippetsPanel(ProductPages::Team const& page, Model const& model)
{
    bool const canManage = model->account().canManageSelectedWorkspace();
    // The same kind of snapshot as for the vocabulary: count, keys and rows must all come from
    // this one vector.
    auto const snippets = std::make_shared<std::vector<TeamSnippet>>(*model->account().teamSnippets);
    ui::View content = snippets->empty()
        ? mutedCaption(componentText("team.snippets.empty"))
        : ui::lazyColumn(
            snippets->size(), [snippets](std::size_t i) { return "team-snippet-" + (*snippets)[i].id.uuidString(); },
            [snippets, canManage, model](std::size_t i) { return sharedSnippetRow((*snippets)[i], canManage, model); },
            ui::HAlign::leading, 0);
    // Those who cannot manage still get the full list; they lack only the add button here and the
    // delete button in each row.
    return Panel { componentText("team.snippets.title"), componentText("team.snippets.subtitle"),
        canManage
            ? sharedResourceAdd(componentText("snippets.action.new"), page.isAddingSharedSnippet, "team-snippet-add")
            : ui::emptyView(),
        std::move(content) }
        .body()
        .id("team-snippets");
}

} // namespace lumora::team
