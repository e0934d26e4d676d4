/*
 * Turns a proposed correction and the learned history into two stacked panels. body() chooses for
 * each panel between its cards and a notice that there is nothing to show, and the helpers above
 * it build the cards. Proposal and history share the wording of a pair and the full-width card, so
 * they look alike. The buttons just call the actions the creator supplied; nothing is changed
 * here.
 */
#include "ui/pages/library/DictionaryLearningPanel.hpp"

#include <exception>

#include "library/LibraryText.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// Both forms go in by name rather than being joined here, so the text resource decides their order
// and what stands between them.
std::string pairText(std::string const& spoken, std::string const& written)
{
    return componentText("dictionary.learning.pair", { { "spoken", spoken }, { "written", written } });
}

// Stretches a card's content to the width on offer and keeps it at the leading edge. Without this,
// cards with short texts would be narrower than their neighbours.
ui::View learningCardWidth(ui::View view)
{
    return view.frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

ui::View proposalCard(DictionaryCorrectionObservation const& proposal, std::function<void()> const& onConfirm,
    std::function<void()> const& onDecline)
{
    // Builds a new pair of buttons at each call, since the card needs two sets: one for the row
    // and one for the column. It captures by reference, which holds because it is called only
    // within this function.
    auto const buttons = [&] {
        return std::vector<ui::View> {
            ui::button(componentText("action.button.confirm"), onConfirm)
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .accessibilityLabel(componentText("dictionary.learning.confirmAria"))
                .accessibilityHint(componentText("dictionary.learning.confirmHint"))
                .id("learning-confirm"),
            ui::button(componentText("dictionary.learning.decline"), onDecline)
                .buttonStyle(ui::ButtonStyle::bordered)
                .accessibilityLabel(componentText("dictionary.learning.declineAria"))
                .accessibilityHint(componentText("dictionary.learning.declineHint"))
                .id("learning-decline"),
        };
    };
    // Only the row gets the spacer, which keeps its buttons at the leading edge. This set is moved
    // into the row below, so the column asks for its own.
    auto wide = buttons();
    wide.push_back(ui::spacer());
    auto const card = ui::column(
        {
            ui::text(pairText(proposal.spokenText, proposal.dictionaryTerm))
                .font(ui::Font::system(15, ui::FontWeight::semibold)),
            ui::text(
                componentText("dictionary.learning.occurrences", { { "count", std::to_string(proposal.occurrences) } }))
                .font(ui::Font::system(11))
                .foreground(DesignSystem::secondaryText.resolved()),
            ui::firstFitting(
                { ui::row(std::move(wide), ui::VAlign::center, 8), ui::column(buttons(), ui::HAlign::leading, 8) })
                .fixedSize(false, true) // chosen on the width alone
                .id("learning-buttons"),
        },
        ui::HAlign::leading, 8);
    // The label on the whole card names both forms, because the labels of the two buttons are
    // given neither.
    return workspaceCard(learningCardWidth(card), false)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(componentText("dictionary.learning.proposalAria",
            { { "spoken", proposal.spokenText }, { "written", proposal.dictionaryTerm } }))
        .id("learning-proposal");
}

// Takes the locale as an argument so that one lookup in body() serves the whole list.
ui::View historyRow(DictionaryLearningEntry const& entry,
    std::function<void(DictionaryLearningEntry const&)> const& onUndo, std::string const& localeId)
{
    // The closure keeps its own copies of the entry and the action, as both parameters are
    // references that may be gone when the button is pressed. The label names the spoken form,
    // otherwise the undo buttons of a long list would all sound the same.
    auto const undo
        = ui::button(componentText("action.button.cancel"), [onUndo, entry] { onUndo(entry); })
              .buttonStyle(ui::ButtonStyle::bordered)
              .accessibilityLabel(componentText("dictionary.learning.undoAria", { { "spoken", entry.spokenText } }))
              .accessibilityHint(componentText("dictionary.learning.undoHint"));
    auto const row = ui::row(
        {
            ui::symbol("checkmark.seal")
                .foreground(DesignSystem::accent.resolved())
                .frame(26, std::nullopt)
                .accessibilityHidden(),
            ui::column(
                {
                    ui::text(pairText(entry.spokenText, entry.dictionaryTerm))
                        .font(ui::Font::system(13, ui::FontWeight::medium)),
                    ui::text(DictionaryLearningPanel::originLine(entry, localeId))
                        .font(ui::Font::system(11))
                        .foreground(DesignSystem::secondaryText.resolved()),
                },
                ui::HAlign::leading, 2),
            ui::spacer(8),
            undo,
        },
        ui::VAlign::center, 12);
    return workspaceCard(learningCardWidth(row), false);
}

} // namespace

std::string DictionaryLearningPanel::originLine(DictionaryLearningEntry const& entry, std::string const& localeId)
{
    // Any source other than repeatedCorrection gets the suggestion label, so a new source added to
    // the enum would need its own case here.
    auto const label = componentText(entry.source == DictionaryLearningEntry::Source::repeatedCorrection
            ? "dictionary.learning.source.repeatedCorrection"
            : "dictionary.learning.source.suggestion");
    std::string date;
    // An exception from the formatter, for instance over the system's time zone, must not cost the
    // page its row. The date is then written in UTC instead: an entry made at 14:30 in a zone two
    // hours ahead of UTC reads 12:30.
    try {
        date = text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::mediumStyle, text::DateStyle::shortStyle, text::currentTimeZoneId())
                   .format(entry.date);
    } catch (std::exception const&) {
        // This second attempt is outside the try block, so an exception from it leaves the
        // function.
        date = text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::mediumStyle, text::DateStyle::shortStyle, "UTC")
                   .format(entry.date);
    }
    return label + " · " + date;
}

ui::View DictionaryLearningPanel::body() const
{
    // The empty notice is converted to ui::View by hand so that both branches have the same type.
    // The proposal is dereferenced only in the branch where it is set.
    ui::View proposalContent = proposal
        ? proposalCard(*proposal, onConfirm, onDecline)
        : ui::View(InlineEmpty { "checkmark.circle", componentText("dictionary.learning.empty.title"),
            componentText("dictionary.learning.empty.detail"), std::nullopt, nullptr });
    // A placeholder only: both branches below assign the real content.
    ui::View historyContent = ui::emptyView();
    if (history.empty()) {
        historyContent
            = InlineEmpty { "clock.arrow.circlepath", componentText("dictionary.learning.history.empty.title"),
                  componentText("dictionary.learning.history.empty.detail"), std::nullopt, nullptr };
    } else {
        // Read once per render, so all rows write their dates in the same locale.
        auto const locale = library::sortLocale();
        std::vector<ui::View> rows;
        // The id comes from the entry and not from its position, so a row still belongs to the
        // same entry when others are added or removed around it. The rows keep the order of the
        // given history.
        for (auto const& entry : history)
            rows.push_back(historyRow(entry, onUndo, locale).id("learned-" + entry.id.uuidString()));
        historyContent = ui::column(std::move(rows), ui::HAlign::leading, 8);
    }
    // Both panels are always present, with a notice in place of missing content, so the page keeps
    // its shape when a proposal is confirmed or declined.
    return ui::column(
        {
            Panel { componentText("dictionary.learning.title"), componentText("dictionary.learning.subtitle"),
                ui::emptyView(), proposalContent },
            Panel { componentText("dictionary.learning.history.title"),
                componentText("dictionary.learning.history.subtitle"), ui::emptyView(), historyContent },
        },
        ui::HAlign::leading, 16);
}

} // namespace lumora
