/*
 * Assembles the dictionary page from small parts that hold plain values and compare by them.
 * Dictionary::body() reads the model and hands each part the values it depends on; a part whose
 * values are equal to the last ones need not be made again. The parts fetch the model from the
 * environment themselves, and their buttons call it directly, so changes come back as new values
 * in a later render. The list is the exception: it reads terms, pronunciations and stars itself,
 * and takes from the page just the search and the term order that the page keeps between renders.
 */
#include "ui/pages/library/DictionaryPage.hpp"

#include <set>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/DictionaryResourceRow.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/ResourceRow.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/library/DictionaryEntrySheet.hpp"
#include "ui/pages/library/DictionaryLearningPanel.hpp"
#include "ui/pages/library/DictionaryTermOrder.hpp"
#include "ui/pages/library/OperationMessageFeedback.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora::ProductPages {

namespace {

// Gives the fixed captions and the toolbar's count one look.
ui::View caption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

// A fixed caption, kept whole while its text stays: a change elsewhere on the page does not make it again.
struct DictionaryCaption {
    std::string text;

    ui::View body() const { return caption(text); }
    friend bool operator==(DictionaryCaption const&, DictionaryCaption const&) = default;
};

// The header's button that presents the entry sheet, kept whole while its label stays.
struct DictionaryAddButton {
    std::string label;
    Dictionary page; // state of the page's own identity, the same in every render

    // The closure copies the page value. Since its members are state of one identity, the copy
    // opens the same sheet as the original would.
    ui::View body() const
    {
        return ui::button(label, [page = page] { page.presentEntrySheet(); })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved());
    }
    // The page's own comparison is true for any two pages, so in effect the label alone decides.
    friend bool operator==(DictionaryAddButton const&, DictionaryAddButton const&) = default;
};

// The automatic learning switch, kept whole while it stays as it is.
struct DictionaryAutoLearn {
    // Not read by body(), which asks the model. It is here for the comparison: a render of the
    // page with another value makes this part unequal and so has it made again.
    bool on = false;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const isOn = ui::Binding<bool>([model] { return *model->library().autoLearnDictionary; },
            [model](bool on) {
                if (on == *model->library().autoLearnDictionary)
                    return; // the follow-up runs on a change only
                // The new value is set before the configuration and the team policy are applied,
                // so both run with the choice in place. Saving comes last, so what is saved is the
                // state after both have run.
                model->library().autoLearnDictionary = on;
                model->applyManagedConfiguration();
                model->account().enforceTeamPolicy();
                model->library().saveLibrary();
            });
        // One text serves as the title of the row and the label of the toggle, which keeps the two
        // the same.
        auto const title = componentText("dictionary.autoLearn.toggle");
        return Panel {
            componentText("dictionary.autoLearn.title"), componentText("dictionary.autoLearn.subtitle"),
            ui::emptyView(),
            SettingRow { title, std::nullopt, std::nullopt, false,
                ui::toggle(title, isOn).accessibilityHint(componentText("dictionary.autoLearn.hint")).id("auto-learn") }
        };
    }

    friend bool operator==(DictionaryAutoLearn const&, DictionaryAutoLearn const&) = default;
};

// The proposal and the learned entries, kept whole while both stay as they are.
struct DictionaryLearning {
    // Both members are held by value, so the comparison looks at their contents and not at where
    // they came from. A change in one entry is enough to make the panel again.
    std::optional<DictionaryCorrectionObservation> proposal;
    std::vector<DictionaryLearningEntry> history;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        // Positional initialisation: the order must stay that of DictionaryLearningPanel's
        // members. Confirm and decline have the same type, so swapping them would still compile.
        return DictionaryLearningPanel {
            proposal,
            history,
            [model] { model->library().confirmDictionaryLearning(); },
            [model] { model->library().declineDictionaryLearning(); },
            [model](DictionaryLearningEntry const& entry) { model->library().undoDictionaryLearning(entry); },
        };
    }

    friend bool operator==(DictionaryLearning const&, DictionaryLearning const&) = default;
};

// The search, import, export and the counts, kept whole while the search and the counts stay the same.
struct DictionaryToolbar {
    ui::Binding<std::string> search; // always the page's own search
    // A copy of the text behind the binding, taken when the page renders. Comparing it is what
    // makes a change from "ab" to "abc" render the toolbar again.
    std::string searchText;
    // Sizes of the whole dictionary, not of the search's matches. The export button is disabled
    // only when both are zero, so a search without matches does not block it.
    std::size_t terms = 0;
    std::size_t pronunciations = 0;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const field = SearchField { search, componentText("dictionary.search.termOrPronunciation") };
        auto const actions = ui::row(
            {
                ui::button(componentText("dictionary.action.importCSV"),
                    [model] {
                        // The task is kept in the library state and not in this view, which may be
                        // replaced by a later render while the file work is still going on. Import
                        // and export share this one field.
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
                    .disabled(terms == 0 && pronunciations == 0)
                    .id("dictionary-export"),
                caption(Dictionary::countSummary(terms, pronunciations)).id("dictionary-count"),
            },
            ui::VAlign::center, 8);
        // Tries one row first and falls back to the field above the actions when the width is too
        // small. In the second layout the field may grow to the full width. The height is fixed to
        // the content, so the choice rests on the width.
        return ui::firstFitting(
            { ui::row({ field, ui::spacer(), actions }, ui::VAlign::center, 10),
                ui::column({ ui::View(field).frame(ui::Frame { .maxWidth = ui::kInfinity }), actions },
                    ui::HAlign::leading, 10) })
            .fixedSize(false, true);
    }

    // The binding is left out: it reaches the same page's search in every render of this identity.
    friend bool operator==(DictionaryToolbar const& a, DictionaryToolbar const& b)
    {
        return a.searchText == b.searchText && a.terms == b.terms && a.pronunciations == b.pronunciations;
    }
};

// One term's row: it keeps its nodes while its text and star stay the same, wherever it moves in the list.
struct DictionaryTermRow {
    std::string term;
    bool starred = false;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        // Both actions identify the term by its text, not by its index, so they still reach the
        // right term after the list is sorted or filtered anew. The text is copied into each
        // closure because the closures can outlive this row value.
        return DictionaryResourceRow { term, starred,
            [model, term = term] { model->library().toggleStarredDictionaryWord(term); },
            [model, term = term] { model->library().removeDictionaryWord(term); } };
    }

    friend bool operator==(DictionaryTermRow const&, DictionaryTermRow const&) = default;
};

// One pronunciation's row, compared by both forms, so a new written form for the same spoken one
// makes the row again.
struct DictionaryPronunciationRow {
    std::string spoken;
    std::string written;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto detail = componentText("dictionary.row.pronouncedAs", { { "alias", spoken } });
        // The written form is the title and the spoken form goes into the detail line, but removal
        // goes by the spoken form, which is the key of the pronunciation map.
        return ResourceRow { written, std::move(detail), "speaker.wave.2",
            [model, spoken = spoken] { model->library().removeDictionaryAlias(spoken); } };
    }

    friend bool operator==(DictionaryPronunciationRow const&, DictionaryPronunciationRow const&) = default;
};

// The list for the search, or why there is none. It alone reads the terms, pronunciations and stars, so that a
// change to them runs it again, and its rows that did not change keep their nodes.
struct DictionaryListArea {
    std::string search;
    // Compared by address, as shared pointers are. Changes inside the order leave this part equal,
    // while the new order that the page creates for another locale makes it unequal and runs the
    // list again.
    std::shared_ptr<DictionaryTermOrder> order;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const& library = model->library();
        auto const& words = *library.dictionaryWords;
        auto const& aliases = *library.dictionaryAliases;
        auto const& starred = *library.starredDictionaryWords;
        // Checked before the search, so that an empty dictionary gets its own notice and not the
        // one about a search without results.
        if (Dictionary::isEmpty(words, aliases))
            return InlineEmpty { "book.closed", componentText("dictionary.empty.title"),
                componentText("dictionary.empty.detail"), std::nullopt, nullptr };
        // The order gets the change signals of terms and pronunciations before it is asked for a
        // listing. Stars are not among them, which is why the current ones are passed to listing()
        // at each run.
        order->watch(model->library().dictionaryWords.changed(), model->library().dictionaryAliases.changed());
        // Shared by the closures below, which the lazy column calls after this function has
        // returned. Being const, the listing cannot change between the count, the ids and the rows
        // taken from it.
        auto const list = std::make_shared<DictionaryListing const>(order->listing(words, aliases, search, starred));
        // The dictionary is known to have entries at this point, so nothing to list means that the
        // search matched nothing; the notice repeats the query.
        if (list->termCount() == 0 && list->aliasCount() == 0)
            return InlineEmpty { "magnifyingglass", componentText("meetings.list.noResultTitle"),
                componentText("dictionary.search.noResultDetail", { { "query", search } }), std::nullopt, nullptr };
        auto const terms = list->termCount();
        // One index runs over both kinds, terms first. With 3 terms and 2 pronunciations there are
        // 5 rows: index 2 is the last term, and index 4 is pronunciation 4 - 3 = 1. The id closure
        // and the row closure must split at the same place, or a row would appear under another
        // row's id.
        return ui::lazyColumn(
            terms + list->aliasCount(),
            [list, terms](std::size_t i) { return i < terms ? list->termId(i) : list->aliasId(i - terms); },
            [list](std::string const& id) { return list->rowWithId(id); },
            [list, terms](std::size_t i) -> ui::View {
                if (i < terms)
                    return DictionaryTermRow { list->term(i), list->starred(i) };
                auto const& [spoken, written] = list->alias(i - terms);
                return DictionaryPronunciationRow { spoken, written };
            },
            ui::HAlign::leading, 8);
    }

    friend bool operator==(DictionaryListArea const&, DictionaryListArea const&) = default;
};

} // namespace

bool Dictionary::isEmpty(std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases)
{
    // Looks at the whole dictionary and never at the search, which lets the list tell the two
    // kinds of emptiness apart.
    return words.empty() && aliases.empty();
}

std::string Dictionary::countSummary(std::size_t terms, std::size_t pronunciations)
{
    return componentText("dictionary.count.summary",
        { { "terms", std::to_string(terms) }, { "pronunciations", std::to_string(pronunciations) } });
}

void Dictionary::presentEntrySheet() const
{
    // Emptied before the sheet is presented, so it opens with blank forms and a disabled save
    // button even if the last one was closed with text left in it. The function can be const
    // because the state is changed through its handle and not in this object.
    spokenForm.set({});
    writtenForm.set({});
    isAddingEntry.set(true);
}

ui::View Dictionary::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // A copy for the closures, which run after this call and so must not hold this. It shares the
    // page's state.
    auto const self = *this;
    // The holder is changed through its pointer, so the state itself keeps the same value and this
    // write during a render does not count as a change of it.
    auto& holder = **order_;
    auto const locale = library::sortLocale();
    // The order depends on the locale, so it is made on the first render and again when the sort
    // locale differs. Otherwise it is kept, together with the work it has stored. This has to
    // happen before the list below is given the pointer.
    if (!holder.order || holder.order->localeId() != locale)
        holder.order = std::make_shared<DictionaryTermOrder>(locale);
    auto const& library = model->library();
    auto const& dictation = model->dictation();

    // Values are read here and passed on by value, so each part can compare them with those of the
    // render before.
    std::vector<ui::View> content {
        DictionaryCaption { componentText("dictionary.page.privacyNote") },
        DictionaryAutoLearn { *library.autoLearnDictionary },
        DictionaryLearning { DictionaryCorrectionObservation::strongestCandidate(
                                 *dictation.dictionaryCorrectionObservations, *library.dictionaryAliases, 2),
            *dictation.dictionaryLearningHistory },
        ui::View(DictionaryToolbar {
                     search.binding(), *search, library.dictionaryWords->size(), library.dictionaryAliases->size() })
            .id("dictionary-toolbar"),
        ui::View(DictionaryCaption { componentText("dictionary.import.csvFormat") }).id("dictionary-csv-format"),
        ui::View(DictionaryListArea { *search, holder.order }).id("dictionary-list"),
        OperationMessageFeedback {},
    };
    auto const add
        = ui::View(DictionaryAddButton { componentText("dictionary.empty.addTerm"), self }).id("dictionary-add");
    // Close, the add button and the sheet modifier below all work on the same isAddingEntry. The
    // two bindings reach the page's own forms, which presentEntrySheet() empties.
    auto const sheet = DictionaryEntrySheet { [self] { self.isAddingEntry.set(false); }, spokenForm.binding(),
        writtenForm.binding() };
    return ui::View(ProductPage { title(Section::dictionary), componentText("nav.subtitle.dictionary"), "book", add,
                        ui::group(std::move(content)) })
        .sheet(isAddingEntry.binding(), ui::View(sheet))
        .accessibilityIdentifier("page-dictionary")
        .id("page-dictionary");
}

} // namespace lumora::ProductPages
