/*
 * Checks a history entry's row at two levels: the static functions that derive length, detail line
 * and web addresses, then the drawn row with its actions. The HistoryRow fixture puts an entry in
 * the model, builds the row from the model's state and shows it. Presses act on the model, the
 * pasteboard or the saved document, and the tests read the results there. When a change has to
 * come back through the row's inputs, the test calls redraw before looking again.
 */
#include <gtest/gtest.h>

#include <variant>

#include "HistoryFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "ui/pages/activity/HistoryEntryRow.hpp"

// One history entry's row: its derived facts as plain functions, then its looks and actions through the inspector.

namespace lumora {
namespace {

// French wording and a fixed zone, so that the row's dates do not depend on the machine.
ActivityCalendar const kRowCalendar { "fr_FR", "Europe/Paris" };

struct LongCase {
    char const* name;
    std::string text;
    bool isLong;
};

class RowLength : public ::testing::TestWithParam<LongCase> { };

TEST_P(RowLength, CountsCharactersAndEveryKindOfLineBreak)
{
    EXPECT_EQ(HistoryEntryRow::isLong(GetParam().text), GetParam().isLong);
}

// A text is long above 420 characters or above five line breaks. "chars420With5Breaks" sits on
// both limits at once: 413 letters from the runs of a, the letters b and c, and five breaks make
// 420, with "\r\n" as one character. "sixBreaksShort" passes the break limit with few letters; its
// literal is split because the f would otherwise be read as part of the \x0c escape. Five "\r\n"
// stay at five breaks, where counting both halves would give ten.
INSTANTIATE_TEST_SUITE_P(Table, RowLength,
    ::testing::Values(LongCase { "chars421", std::string(421, 'a'), true },
        LongCase { "chars420", std::string(420, 'a'), false },
        LongCase { "accented420",
            [] {
                std::string s;
                // Each accented letter is two code points and three UTF-8 bytes, so counting
                // either instead of whole characters would make this text long.
                for (int i = 0; i < 420; ++i)
                    s += "e\u0301"; // 840 code points, 420 characters
                return s;
            }(),
            false },
        LongCase { "chars420With5Breaks",
            std::string(100, 'a') + "\n" + std::string(100, 'a') + "\r\n" + std::string(100, 'a') + "\u2028b\u2029c\x0b"
                + std::string(113, 'a'),
            false },
        LongCase { "sixBreaksShort",
            "a\nb\r\nc\u2028d\u0085e\x0c"
            "f\rg",
            true },
        LongCase { "crlfCountsOnce", "a\r\nb\r\nc\r\nd\r\ne\r\n", false }),
    [](auto const& info) { return std::string(info.param.name); });

struct DetailCase {
    char const* name;
    std::optional<FocusedApplication> application;
    std::optional<std::string> language, provider;
    char const* line;
};

class RowDetail : public ::testing::TestWithParam<DetailCase> { };

TEST_P(RowDetail, JoinsWhatIsRecorded)
{
    Transcript t;
    t.targetApplication = GetParam().application;
    t.language = GetParam().language;
    t.provider = GetParam().provider;
    EXPECT_EQ(HistoryEntryRow::detailLine(t), GetParam().line);
}

// The order is application name, language, provider. A missing part takes its separator with it,
// so application and provider alone read "Mail · cloud", and nothing recorded gives an empty line.
INSTANTIATE_TEST_SUITE_P(Table, RowDetail,
    ::testing::Values(DetailCase { "nothing", std::nullopt, std::nullopt, std::nullopt, "" },
        DetailCase { "providerOnly", std::nullopt, std::nullopt, std::string("localParakeet"), "localParakeet" },
        DetailCase { "all", FocusedApplication { "Notes", std::nullopt }, std::string("fr-FR"), std::string("cloud"),
            "Notes · fr-FR · cloud" },
        DetailCase { "applicationAndProvider", FocusedApplication { "Mail", std::nullopt }, std::nullopt,
            std::string("cloud"), "Mail · cloud" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RowAddresses, NeedTheSchemeAndAHost)
{
    EXPECT_TRUE(HistoryEntryRow::containsWebAddress("voir https://exemple.fr/page?x=1 demain"));
    EXPECT_TRUE(HistoryEntryRow::containsWebAddress("http://a"));
    EXPECT_FALSE(HistoryEntryRow::containsWebAddress("voir www.exemple.fr demain"));
    // The space right after the slashes leaves no host, so the scheme alone is not enough.
    EXPECT_FALSE(HistoryEntryRow::containsWebAddress("https:// rien"));
    EXPECT_FALSE(HistoryEntryRow::containsWebAddress("ftp://exemple.fr"));
}

class HistoryRow : public test::HistoryFixture {
protected:
    // The row as the page draws it, from the model's state.
    HistoryEntryRow rowOf(Transcript const& t)
    {
        // The row gets these values when it is built, so a test that changes them in the model
        // must build it again. With no audio playing, the empty optional compares unequal to the
        // entry's id.
        auto const& library = model_->library();
        return HistoryEntryRow { .item = t,
            .rawTextRevealed = library.rawTextRevealedTranscriptIDs->count(t.id) > 0,
            .playing = *library.playingDictationAudioID == t.id,
            .transforming = *model_->insertion().isTransforming,
            .retention = *library.dictationAudioRetention,
            .calendar = kRowCalendar };
    }
    ui::Inspector showRow(Transcript const& t)
    {
        // The entry goes into the model first, so that the row's actions find it there by the time
        // they are pressed.
        model_->library().history = { t };
        return show(rowOf(t));
    }
    // Swaps the root inside the existing graph, where show would make a new graph. Inspectors
    // already handed out can therefore go on being used.
    void redraw(Transcript const& t) { graph_->setRoot(ui::View(rowOf(t)).environmentObject(shared_)); }
    static std::string id(char const* part, Transcript const& t) { return std::string(part) + "-" + t.id.uuidString(); }
    // Reads the first node that carries an opacity modifier, taken to be the actions' container.
    // Another opacity drawn earlier in the row would be picked up instead.
    static double actionsOpacity(ui::Inspector& ui)
    {
        auto node = ui.first([](ui::Node const& n) {
            return std::any_of(n.modifiers.begin(), n.modifiers.end(),
                [](auto const& m) { return std::holds_alternative<ui::Opacity>(m); });
        });
        for (auto const& m : node->node().modifiers) {
            if (auto o = std::get_if<ui::Opacity>(&m))
                return o->value;
        }
        return 1;
    }
    bool hasItem(ui::Inspector& ui, std::string const& title) { return ui.hasText(title); }
};

TEST_F(HistoryRow, RawTextThatAddsNothingOffersNoToggleNorAIItems)
{
    // Three ways for the raw text to add nothing: absent, blank, or equal to the final text once
    // trimmed.
    for (std::optional<std::string> raw : { std::optional<std::string>(), std::optional<std::string>("  \n"),
             std::optional<std::string>("  Bonjour à tous.  ") }) {
        auto t = entry("Bonjour à tous.");
        t.rawText = raw;
        auto ui = showRow(t);
        EXPECT_FALSE(ui.hasText("Voir le texte brut"));
        EXPECT_FALSE(ui.hasText("Annuler les modifications de l’IA"));
        EXPECT_FALSE(ui.hasText("Réappliquer l’IA"));
    }
}

TEST_F(HistoryRow, RevealingTheRawTextShowsItWithItsDiffWhileCopyKeepsThePolishedText)
{
    auto t = entry("Bonjour à tous.");
    t.rawText = "euh bonjour a tous";
    auto ui = showRow(t);
    EXPECT_EQ(ui.byId(id("raw", t)).accessibility().value, "Texte final affiché");
    ui.byText("Voir le texte brut").press();
    // The press records the reveal in the model; the row learns of it through rawTextRevealed,
    // hence the redraw.
    redraw(t);
    EXPECT_TRUE(ui.hasText("euh bonjour a tous"));
    EXPECT_TRUE(ui.hasText("Voir le texte final"));
    // The diff has no text of its own to look for here, so it is recognised by the view's name
    // within the node identity.
    EXPECT_TRUE(
        ui.exists([](ui::Node const& n) { return n.identity.find("TransformationDiffView") != std::string::npos; }));
    ui.byId(id("copy", t)).press();
    EXPECT_EQ(pasteboard_.string(), "Bonjour à tous.");
    EXPECT_EQ(*model_->operationMessage, "Dictée copiée.");
}

TEST_F(HistoryRow, LongTextsCollapseToSevenLinesUntilExpanded)
{
    auto ui = showRow(entry(std::string(500, 'a')));
    EXPECT_EQ(ui.byId(id("text", model_->library().history->front())).node().style.lineLimit, 7);
    // A copy, because showRow was given a temporary and the id is needed after the press. No
    // redraw follows: expanding is handled by the row already shown.
    auto const t = model_->library().history->front();
    ui.byText("Afficher plus").press();
    EXPECT_EQ(ui.byId(id("text", t)).node().style.lineLimit, std::nullopt);
    EXPECT_TRUE(ui.hasText("Réduire"));
}

TEST_F(HistoryRow, AFailedEntryLooksFailedWithoutHovering)
{
    auto t = entry("texte perdu");
    t.insertionResult = "recognition_failed";
    t.failureMessage = "La reconnaissance a échoué.";
    auto ui = showRow(t);
    EXPECT_TRUE(ui.hasText("À récupérer"));
    EXPECT_TRUE(ui.hasText("La reconnaissance a échoué."));
    auto const recover = ui.byLabel("Récupérer la dictée échouée");
    EXPECT_EQ(recover.help(), "Récupérer cette dictée");
    // Recovering puts the entry's text on the pasteboard, not the failure message.
    recover.press();
    EXPECT_EQ(pasteboard_.string(), "texte perdu");
}

TEST_F(HistoryRow, ActionsAreFaintUntilHoveredOrFlagged)
{
    auto t = entry("texte");
    auto ui = showRow(t);
    EXPECT_DOUBLE_EQ(actionsOpacity(ui), 0.55);
    ui.byId("row-" + t.id.uuidString()).hover(true);
    EXPECT_DOUBLE_EQ(actionsOpacity(ui), 1);

    ui.byLabel("Marquer").press();
    EXPECT_EQ(savedHistory()[0]["isFlagged"], true);
    // `t` still holds the entry as it was before the press, so the row is redrawn from the model's
    // flagged copy.
    auto const flagged = model_->library().history->front();
    redraw(flagged);
    auto ui2 = inspect();
    EXPECT_DOUBLE_EQ(actionsOpacity(ui2), 1);
    EXPECT_TRUE(ui2.exists(
        [](ui::Node const& n) { return n.accessibility.label == std::optional<std::string>("Retirer la marque"); }));
}

TEST_F(HistoryRow, AudioShowsOnceRetainedAndTheRetentionChanges)
{
    auto t = entry("dictée avec audio");
    auto ui = showRow(t);
    EXPECT_FALSE(ui.exists(
        [](ui::Node const& n) { return n.accessibility.label == std::optional<std::string>("Écouter l’audio"); }));
    EXPECT_FALSE(ui.hasText("Exporter l’audio…"));
    retainedAudio(t.id);
    // The audio and the retention setting are both in place before the redraw, which passes the
    // new retention to the row.
    model_->library().dictationAudioRetention = DictationAudioRetention::sevenDays;
    redraw(t);
    EXPECT_TRUE(ui.exists(
        [](ui::Node const& n) { return n.accessibility.label == std::optional<std::string>("Écouter l’audio"); }));
    EXPECT_TRUE(ui.hasText("Exporter l’audio…"));

    // Playing: the pause symbol; deleting the playing entry stops it first.
    model_->library().playingDictationAudioID = t.id;
    redraw(t);
    EXPECT_EQ(ui.byId(id("play", t)).node().children.at(0)->symbol, "pause.circle.fill");
    // Deleting must clear the playing id and remove the entry both from the model and from the
    // saved document.
    ui.byText("Supprimer").press();
    EXPECT_EQ(*model_->library().playingDictationAudioID, std::nullopt);
    EXPECT_TRUE(model_->library().history->empty());
    EXPECT_EQ(savedHistory().size(), 0U);
}

TEST_F(HistoryRow, ReapplyingWaitsForTheRunningTransformation)
{
    auto t = entry("Texte poli.");
    t.rawText = "texte brut";
    // Set before showRow, since the row takes the flag when it is built. Undoing the AI changes
    // stays available meanwhile; reapplying does not.
    model_->insertion().isTransforming = true;
    auto ui = showRow(t);
    EXPECT_FALSE(ui.byText("Réappliquer l’IA").enabled());
    EXPECT_TRUE(ui.byText("Annuler les modifications de l’IA").enabled());
}

TEST_F(HistoryRow, RatingAndScratchpadGoThroughTheModel)
{
    auto t = entry("Note pour plus tard");
    auto ui = showRow(t);
    ui.byText("Parfaite, sans retouche").press();
    EXPECT_EQ(model_->library().history->front().qualityRating, QualityRating::zeroEdit);
    ui.byText("Ouvrir dans le brouillon").press();
    EXPECT_EQ(*model_->library().scratchpad, "Note pour plus tard");
}

} // namespace
} // namespace lumora
