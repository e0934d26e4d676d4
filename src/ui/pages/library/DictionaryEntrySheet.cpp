/*
 * Lays out one sheet with two separate ways to add to the dictionary: a single term, and a spoken
 * form with its written form. The term field edits the model's pending word directly, whereas the
 * two forms stay in the bindings of the sheet's creator until savePronunciation() copies them into
 * the model. Both routes end in a call on the library state, and body() shows the model's
 * operation message beside the Close button. The sheet stays open after an addition, so several
 * can follow one another.
 */
#include "ui/pages/library/DictionaryEntrySheet.hpp"

#include <vector>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// The spacer comes first and takes the free width, which pushes the button to the trailing edge.
ui::View trailing(ui::View button) { return ui::row({ ui::spacer(), std::move(button) }, ui::VAlign::center, 8); }

// Runs again with each render of the sheet, so the two blank checks below follow what is typed.
// The closures hold copies of the model pointer and the bindings, because the references passed in
// here need not outlive this call.
ui::View entryFields(std::shared_ptr<LumoraModel> const& model, DictionaryEntrySheet const& sheet)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const hairline = DesignSystem::hairline.resolved();
    // Getter and setter both go to the model, so the sheet has no copy of the term that could
    // differ from what addDictionaryWord() is called to add.
    auto const term = ui::Binding<std::string>([model] { return *model->library().newDictionaryWord; },
        [model](std::string const& text) { model->library().newDictionaryWord = text; });
    auto const addTerm = [model] { model->library().addDictionaryWord(); };
    auto const spoken = sheet.spokenForm;
    auto const written = sheet.writtenForm;
    bool const termBlank = DictionaryEntrySheet::isBlank(*model->library().newDictionaryWord);
    // One blank form is enough to disable saving: a spoken "kay eight" with a written form of two
    // spaces counts as blank.
    bool const formsBlank = DictionaryEntrySheet::isBlank(spoken.get()) || DictionaryEntrySheet::isBlank(written.get());
    return ui::column(
        {
            FieldLabel { componentText("dictionary.sheet.termLabel"), componentText("dictionary.sheet.termExample") },
            ui::textField(componentText("dictionary.sheet.termPlaceholder"), term)
                .onSubmit(addTerm) // even blank: the model then says what is missing
                .accessibilityLabel(componentText("dictionary.sheet.termAria"))
                .id("entry-term"),
            trailing(ui::button(componentText("dictionary.sheet.addTerm"), addTerm)
                         .buttonStyle(ui::ButtonStyle::prominent)
                         .tint(DesignSystem::accent.resolved())
                         .accessibilityLabel(componentText("dictionary.sheet.addTermAria"))
                         .disabled(termBlank)
                         .id("entry-add-term")),
            ui::text(componentText("dictionary.sheet.starHint"))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(secondary),
            ui::color(hairline).frame(std::nullopt, 1),
            ui::text(componentText("dictionary.sheet.pronunciationTitle"))
                .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
            FieldLabel { componentText("dictionary.sheet.spokenLabel"), std::nullopt },
            ui::textField(componentText("dictionary.sheet.spokenPlaceholder"), spoken)
                .accessibilityLabel(componentText("dictionary.sheet.spokenAria"))
                .id("entry-spoken"),
            FieldLabel { componentText("dictionary.sheet.writtenLabel"), std::nullopt },
            ui::textField(componentText("dictionary.sheet.writtenPlaceholder"), written)
                .accessibilityLabel(componentText("dictionary.sheet.writtenAria"))
                .id("entry-written"),
            trailing(ui::button(componentText("dictionary.sheet.savePronunciation"),
                [model, spoken, written] {
                    DictionaryEntrySheet::savePronunciation(model->library(), spoken, written);
                })
                         .buttonStyle(ui::ButtonStyle::prominent)
                         .tint(DesignSystem::accent.resolved())
                         .disabled(formsBlank)
                         .id("entry-save-pronunciation")),
        },
        ui::HAlign::leading, 16)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

} // namespace

// Blank means empty after trimming: "" and "  " are blank, " a " is not.
bool DictionaryEntrySheet::isBlank(std::string const& text) { return library::trimmed(text).empty(); }

void DictionaryEntrySheet::savePronunciation(
    LibraryState& library, ui::Binding<std::string> const& spoken, ui::Binding<std::string> const& written)
{
    // Copied before anything changes, because the check after the add needs the text as it was
    // typed.
    auto const typed = spoken.get();
    library.newDictionaryAlias = typed;
    // The written form travels in newDictionaryWord, the same model field the term field edits.
    // Both fields must be set before addDictionaryAlias(), which takes no arguments.
    library.newDictionaryWord = written.get();
    library.addDictionaryAlias();
    // The parameter named library does not get in the way here: a name before :: is looked up
    // among namespaces and types only.
    auto const wanted = library::trimmed(typed);
    // The add reports no result here, so success is read from the stored pronunciations. For a
    // typed " Kay Eight " the trimmed "Kay Eight" matches a stored "kay eight", and both forms are
    // emptied for the next entry. The keys are walked one by one because a map lookup would miss a
    // key that differs in case. Without a match both forms keep their text, so it can be
    // corrected.
    for (auto const& [form, term] : *library.dictionaryAliases) {
        if (library::equalsIgnoringCase(form, wanted)) {
            spoken.set({});
            written.set({});
            return;
        }
    }
}

ui::View DictionaryEntrySheet::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const hairline = DesignSystem::hairline.resolved();
    // Only the fields scroll, within a height of 400: the heading above and the outcome and Close
    // button below are outside the scroll view and stay in sight.
    return ui::column(
        {
            ui::column(
                {
                    ui::text(componentText("dictionary.empty.addTerm"))
                        .font(ui::Font::forStyle(ui::TextStyle::headline))
                        .accessibilityTrait("header"),
                    ui::text(componentText("dictionary.sheet.privacyNote"))
                        .font(ui::Font::forStyle(ui::TextStyle::caption))
                        .foreground(DesignSystem::secondaryText.resolved()),
                },
                ui::HAlign::leading, 4),
            ui::scroll(entryFields(model, *this)).frame(ui::Frame { .maxHeight = 400 }).id("entry-scroll"),
            ui::color(hairline).frame(std::nullopt, 1),
            ui::row({ OperationFeedback { *model->operationMessage }, ui::spacer(),
                        ui::button(componentText("action.button.close"), onClose)
                            .buttonStyle(ui::ButtonStyle::bordered)
                            .cancelAction()
                            .id("entry-close") },
                ui::VAlign::center, 8),
        },
        ui::HAlign::leading, 16)
        .padding(20)
        .frame(480, std::nullopt)
        .background(DesignSystem::canvas.resolved())
        .id("dictionary-entry-sheet");
}

} // namespace lumora
