#include "ui/pages/library/DictionaryPage.hpp"

#include <set>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/DictionaryFilter.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/DictionaryResourceRow.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/ResourceRow.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/library/DictionaryEntrySheet.hpp"
#include "ui/pages/library/DictionaryLearningPanel.hpp"
#include "ui/pages/library/DictionaryTermOrder.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora::ProductPages {

namespace {

using Model = std::shared_ptr<LumoraModel>;

// Identities of rows whatever their text holds: the text's bytes in hexadecimal.
std::string rowIdentity(char const* kind, std::string const& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string identity(kind);
    identity.reserve(identity.size() + text.size() * 2);
    for (unsigned char const c : text) {
        identity.push_back(digits[c >> 4]);
        identity.push_back(digits[c & 15]);
    }
    return identity;
}

ui::View caption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

ui::View autoLearnPanel(Model const& model)
{
    auto const isOn = ui::Binding<bool>([model] { return *model->library().autoLearnDictionary; },
        [model](bool on) {
            if (on == *model->library().autoLearnDictionary)
                return; // the follow-up runs on a change only
            model->library().autoLearnDictionary = on;
            model->applyManagedConfiguration();
            model->account().enforceTeamPolicy();
            model->library().saveLibrary();
        });
    auto const title = componentText("dictionary.autoLearn.toggle");
    return Panel { componentText("dictionary.autoLearn.title"), componentText("dictionary.autoLearn.subtitle"),
        ui::emptyView(),
        SettingRow { title, std::nullopt, std::nullopt, false,
            ui::toggle(title, isOn).accessibilityHint(componentText("dictionary.autoLearn.hint")).id("auto-learn") } };
}

ui::View learningPanel(Model const& model)
{
    auto& library = model->library();
    auto& dictation = model->dictation();
    return DictionaryLearningPanel {
        DictionaryCorrectionObservation::strongestCandidate(
            *dictation.dictionaryCorrectionObservations, *library.dictionaryAliases, 2),
        *dictation.dictionaryLearningHistory,
        [model] { model->library().confirmDictionaryLearning(); },
        [model] { model->library().declineDictionaryLearning(); },
        [model](DictionaryLearningEntry const& entry) { model->library().undoDictionaryLearning(entry); },
    };
}

ui::View toolbar(Dictionary const& page, Model const& model)
{
    auto const& library = model->library();
    auto const search = SearchField { page.search.binding(), componentText("dictionary.search.termOrPronunciation") };
    auto const actions = ui::row(
        {
            ui::button(componentText("dictionary.action.importCSV"),
                [model] {
                    model->library().libraryFileTask
                        = spawn(model->mainExecutor(), model->library().importDictionaryCSV());
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .id("dictionary-import"),
            ui::button(componentText("dictionary.action.exportCSV"),
                [model] {
                    model->library().libraryFileTask
                        = spawn(model->mainExecutor(), model->library().exportDictionaryCSV());
                })
                .buttonStyle(ui::ButtonStyle::bordered)
                .disabled(Dictionary::isEmpty(*library.dictionaryWords, *library.dictionaryAliases))
                .id("dictionary-export"),
            caption(Dictionary::countSummary(library.dictionaryWords->size(), library.dictionaryAliases->size()))
                .id("dictionary-count"),
        },
        ui::VAlign::center, 8);
    return ui::firstFitting({ ui::row({ search, ui::spacer(), actions }, ui::VAlign::center, 10),
                                ui::column({ ui::View(search).frame(ui::Frame { .maxWidth = ui::kInfinity }), actions },
                                    ui::HAlign::leading, 10) })
        .fixedSize(false, true)
        .id("dictionary-toolbar");
}

// What the list shows: the ordered terms, then the pronunciations.
struct DictionaryList {
    std::vector<std::string> terms;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::set<std::string> starred;
};

ui::View listRows(std::shared_ptr<DictionaryList const> list, Model const& model)
{
    auto const terms = list->terms.size();
    return ui::lazyColumn(
        terms + list->aliases.size(),
        [list, terms](std::size_t i) {
            return i < terms ? rowIdentity("term-", list->terms[i])
                             : rowIdentity("alias-", list->aliases[i - terms].first);
        },
        [list, terms, model](std::size_t i) -> ui::View {
            if (i < terms) {
                auto const& term = list->terms[i];
                return DictionaryResourceRow { term, list->starred.count(term) > 0,
                    [model, term] { model->library().toggleStarredDictionaryWord(term); },
                    [model, term] { model->library().removeDictionaryWord(term); } };
            }
            auto const& [spoken, written] = list->aliases[i - terms];
            auto detail = componentText("dictionary.row.pronouncedAs", { { "alias", spoken } });
            return ResourceRow { written, std::move(detail), "speaker.wave.2",
                [model, spoken] { model->library().removeDictionaryAlias(spoken); } };
        },
        ui::HAlign::leading, 8);
}

ui::View listArea(Dictionary const& page, Model const& model, DictionaryTermOrder& order)
{
    auto const& library = model->library();
    auto const& words = *library.dictionaryWords;
    auto const& aliases = *library.dictionaryAliases;
    if (Dictionary::isEmpty(words, aliases))
        return InlineEmpty { "book.closed", componentText("dictionary.empty.title"),
            componentText("dictionary.empty.detail"), std::nullopt, nullptr };
    auto filtered = filterDictionary(words, aliases, *page.search);
    if (filtered.words.empty() && filtered.aliases.empty())
        return InlineEmpty { "magnifyingglass", componentText("meetings.list.noResultTitle"),
            componentText("dictionary.search.noResultDetail", { { "query", *page.search } }), std::nullopt, nullptr };
    auto list = std::make_shared<DictionaryList>();
    list->starred = *library.starredDictionaryWords;
    list->terms = order.ordered(std::move(filtered.words), words, list->starred);
    list->aliases = std::move(filtered.aliases);
    return listRows(std::move(list), model);
}

} // namespace

bool Dictionary::isEmpty(std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases)
{
    return words.empty() && aliases.empty();
}

std::string Dictionary::countSummary(std::size_t terms, std::size_t pronunciations)
{
    return componentText("dictionary.count.summary",
        { { "terms", std::to_string(terms) }, { "pronunciations", std::to_string(pronunciations) } });
}

void Dictionary::presentEntrySheet() const
{
    spokenForm.set({});
    writtenForm.set({});
    isAddingEntry.set(true);
}

ui::View Dictionary::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const self = *this;
    auto& holder = **order_;
    auto const locale = library::sortLocale();
    if (!holder.order || holder.order->localeId() != locale)
        holder.order = std::make_shared<DictionaryTermOrder>(locale);

    std::vector<ui::View> content {
        caption(componentText("dictionary.page.privacyNote")),
        autoLearnPanel(model),
        learningPanel(model),
        toolbar(*this, model),
        caption(componentText("dictionary.import.csvFormat")).id("dictionary-csv-format"),
        listArea(*this, model, *holder.order).id("dictionary-list"),
        OperationFeedback { *model->operationMessage },
    };
    auto const add = ui::button(componentText("dictionary.empty.addTerm"), [self] { self.presentEntrySheet(); })
                         .buttonStyle(ui::ButtonStyle::prominent)
                         .tint(DesignSystem::accent.resolved())
                         .id("dictionary-add");
    auto const sheet = DictionaryEntrySheet { [self] { self.isAddingEntry.set(false); }, spokenForm.binding(),
        writtenForm.binding() };
    return ui::View(ProductPage { title(Section::dictionary), componentText("nav.subtitle.dictionary"), "book", add,
                        ui::group(std::move(content)) })
        .sheet(isAddingEntry.binding(), ui::View(sheet))
        .accessibilityIdentifier("page-dictionary")
        .id("page-dictionary");
}

} // namespace lumora::ProductPages
