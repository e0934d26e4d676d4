/*
 * Checks what happens to a dictated text once the dictation is over: a polishing request may
 * replace it, or a translation must come back before it is inserted and recorded. A test puts the
 * model and the loopback backend in a given state, starts the work, lets finish() run the main
 * actor until the transform tasks have ended, then compares the simulated field, the history
 * entry, the transcript and the requests sent. To act while a request is under way, a test stalls
 * the answer, runs the executor so that the request leaves, waits for it at the backend, and only
 * then changes state and releases the stall. The dictation generation ties an answer to its
 * dictation, so moving it on makes the pending answer an old one.
 */
#include "dictation/DictationPolishFixture.hpp"

#include <chrono>

#include "account/AccountState.hpp"
#include "account/PolishClient.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "teams/TeamPolicy.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// The two texts differ in more than white space; an answer that differed only there would count as
// no improvement.
constexpr char const* dictatedText = "texte dicté";
constexpr char const* improvedText = "Texte dicté, revu.";

// A finished dictation of `dictatedText`, inserted (or not) and recorded, ready for its polishing.
class DictationPolishTest : public DictationPolishFixture {
protected:
    // The answer for each test that does not arrange another; derived fixtures run after this and
    // can replace it.
    DictationPolishTest() { peers.backend.setPolishedText(improvedText); }

    // What the end of a dictation hands to its polishing. Empty members have a meaning: no id
    // leaves no history entry to update, a null target leaves no field to correct, and no result
    // says the text was not sent out.
    struct Finished {
        std::optional<UUID> id;
        std::shared_ptr<FocusedTextTarget> target;
        std::optional<TextInsertionResult> result;
    };

    // Inserts the dictation into a captured empty field and records it, as the finalisation does.
    Finished finishInsertedDictation()
    {
        // The capture has to come before the insertion, which needs a target. The struct then
        // takes its own share of that target, so the polishing can still reach the field whatever
        // the insertion does with the model's pointer.
        captureField();
        Finished finished;
        finished.target = model->insertion().focusedTextTarget;
        model->dictation().transcript = std::string(dictatedText);
        finished.result = insertTranscript(false);
        EXPECT_EQ(finished.result, TextInsertionResult::insertedViaAccessibility);
        finished.id = recordDictation(finished.result);
        return finished;
    }

    std::optional<UUID> recordDictation(std::optional<TextInsertionResult> result)
    {
        // appendHistory is given no text, so the transcript must be in place before the call.
        // Tests that record without inserting rely on this assignment.
        model->dictation().transcript = std::string(dictatedText);
        auto entry = model->library().appendHistory(
            result ? std::optional<std::string>(rawValue(*result)) : std::nullopt, std::nullopt);
        return entry ? std::optional(entry->id) : std::nullopt;
    }

    void polish(Finished const& finished, std::optional<std::string> instruction = std::nullopt)
    {
        // Calls the polishing directly, without asking shouldPolishAfterDictation(). The
        // generation is read at this moment, so a test that increments it afterwards turns the
        // answer into one for an older dictation.
        model->dictation().polishAfterDictation(finished.id, dictatedText, dictatedText, finished.target,
            finished.result, model->dictation().dictationGeneration, std::move(instruction), WritingStyle::clear);
    }

    std::string historyText() const
    {
        // front() on an empty vector is undefined, so a missing entry reads as an empty string,
        // which matches neither test text.
        return model->library().history->empty() ? "" : model->library().history->front().text;
    }
};

// Starts from a model that meets every condition, breaks one per row and then restores it. A
// refusal can therefore come only from the row's own change.
TEST_F(DictationPolishTest, PolishingAppliesOnlyWhenEveryConditionHolds)
{
    struct PolishGate {
        char const* name;
        std::function<void(LumoraModel&)> change;
    };
    TeamPolicy noAutoTone;
    noAutoTone.disableAutoTone = true;
    PolishGate const rows[] {
        { "signed out", [](LumoraModel& m) { m.account().accountEmail = std::nullopt; } },
        { "backend unusable", [](LumoraModel& m) { m.account().backendURL = std::string("http://api.orvalin.test"); } },
        { "tone off", [](LumoraModel& m) { m.library().autoToneEnabled = false; } },
        { "local only", [](LumoraModel& m) { m.engines().asrProviderPreference = ASRProviderPreference::localOnly; } },
        { "no cloud consent", [](LumoraModel& m) { m.engines().cloudTranscriptionConsent = false; } },
        { "policy", [noAutoTone](LumoraModel& m) { m.account().teamPolicy = noAutoTone; } },
    };
    EXPECT_TRUE(model->dictation().shouldPolishAfterDictation());
    for (auto const& row : rows) {
        // Copies taken before the change, because the backend's address is known only at run time.
        // The other settings are put back to fixed values below.
        auto const accountEmail = *model->account().accountEmail;
        auto const backend = *model->account().backendURL;
        row.change(*model);
        EXPECT_FALSE(model->dictation().shouldPolishAfterDictation()) << row.name;
        model->account().accountEmail = accountEmail;
        model->account().backendURL = backend;
        model->library().autoToneEnabled = true;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->engines().cloudTranscriptionConsent = true;
        model->account().teamPolicy = TeamPolicy {};
        // Without this check, a condition left broken by one row would make the refusals of the
        // later rows prove nothing.
        EXPECT_TRUE(model->dictation().shouldPolishAfterDictation()) << "restored after " << row.name;
    }
}

TEST_F(DictationPolishTest, AnImprovedTextCorrectsTheFieldThenTheHistoryAndTranscript)
{
    auto const finished = finishInsertedDictation();
    ASSERT_EQ(desk.fieldText(), dictatedText);
    // The spaces around the instruction show that it is sent exactly as given. Its presence also
    // selects the action "custom"; without one the action is "polish".
    polish(finished, std::string("  en anglais  "));
    finish();

    EXPECT_EQ(desk.fieldText(), improvedText);
    EXPECT_EQ(historyText(), improvedText);
    EXPECT_EQ(model->library().history->front().rawText, std::nullopt) << "only the text changes";
    EXPECT_EQ(*model->dictation().transcript, improvedText);

    auto const body = lastPolishBody();
    EXPECT_EQ(body["text"], dictatedText);
    EXPECT_EQ(body["action"], "custom");
    EXPECT_EQ(body["instruction"], "  en anglais  ");
    // Having no samples gives an empty array, while keys that do not apply to this action are left
    // out of the body.
    EXPECT_EQ(body["writingSamples"], nlohmann::json::array());
    EXPECT_FALSE(body.contains("target_language"));
    EXPECT_FALSE(body.contains("developerContext"));
}

// answerAfter is how far the executor's clock moves while the answer is held back; taken says
// whether the improved text should still be accepted.
struct AnswerTiming {
    char const* name;
    std::chrono::milliseconds answerAfter;
    bool taken;
};

// Once released, the backend's stalls stay released: one row per test.
class DictationPolishTiming : public DictationPolishTest, public testing::WithParamInterface<AnswerTiming> { };

TEST_P(DictationPolishTiming, AnswerCountsOnlyWithinTwoAndAHalfSeconds)
{
    // Recorded without an insertion result, so no field is involved and the history entry and
    // transcript alone show whether the answer counted.
    auto const id = recordDictation(std::nullopt);
    peers.backend.answerLate("/api/polish");
    polish({ id, nullptr, std::nullopt });
    // The request must have left before the clock moves; otherwise advance() would spend the time
    // before there was anything to wait for.
    executor_.runUntilIdle();
    waitForPolishRequest();
    // Moves the executor's clock, not real time. With 2400 ms the limit of 2500 ms is not reached
    // and the released answer is used; with 2600 ms it has passed, and the same answer leaves
    // "texte dicté" in place.
    executor_.advance(GetParam().answerAfter);
    peers.backend.server().releaseStalls();
    finish();
    auto const expected = GetParam().taken ? improvedText : dictatedText;
    EXPECT_EQ(historyText(), expected);
    EXPECT_EQ(*model->dictation().transcript, expected);
}

// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Limit, DictationPolishTiming,
    testing::Values(AnswerTiming { "at2400ms", 2400ms, true }, AnswerTiming { "at2600ms", 2600ms, false }),
    [](testing::TestParamInfo<AnswerTiming> const& info) { return std::string(info.param.name); });

TEST_F(DictationPolishTest, AnswersWithoutImprovementChangeNothing)
{
    struct Answer {
        char const* name;
        int status;
        std::string body;
    };
    // The \n in the raw string is a JSON escape and becomes a line break when parsed. Without its
    // outer white space the first answer equals the dictated text, so it is no improvement
    // although the status is 200.
    Answer const rows[] {
        { "white space only changed", 200, R"({"text":"  texte dicté \n"})" },
        { "server error", 500, R"({"error":"Quota dépassé."})" },
    };
    for (auto const& row : rows) {
        // Emptied so that historyText() reads the entry of this row and not one left by the row
        // before.
        model->library().history = std::vector<Transcript> {};
        auto const finished = finishInsertedDictation();
        peers.backend.respondWith("/api/polish", row.status, row.body);
        polish(finished);
        finish();
        EXPECT_EQ(desk.fieldText(), dictatedText) << row.name;
        EXPECT_EQ(historyText(), dictatedText) << row.name;
        EXPECT_EQ(*model->dictation().transcript, dictatedText) << row.name;
        EXPECT_FALSE(model->authorizationMessage->has_value()) << row.name << ": polishing fails silently";
    }
    // Both rows did send a request, so the unchanged texts come from the answers and not from a
    // polishing that was skipped.
    EXPECT_EQ(lastPolishBody()["action"], "polish");
    EXPECT_FALSE(lastPolishBody().contains("instruction"));
}

TEST_F(DictationPolishTest, AFieldChangedByTheUserIsNotTouchedAndTheHistoryKeepsTheDictatedText)
{
    // The edit falls between the insertion and the polishing, so the field no longer holds just
    // what was inserted. The correction is given up, and the history and transcript stay with it:
    // they would otherwise show a text the field did not receive.
    auto const finished = finishInsertedDictation();
    auto& state = desk.fields.state(desk.field);
    state.value = std::string(dictatedText) + " et plus";
    state.selection = { std::int64_t(state.value->size()), 0 };
    polish(finished);
    finish();
    EXPECT_EQ(desk.fieldText(), std::string(dictatedText) + " et plus");
    EXPECT_EQ(historyText(), dictatedText);
    EXPECT_EQ(*model->dictation().transcript, dictatedText);
}

TEST_F(DictationPolishTest, WhoTakesTheImprovedTextDependsOnHowTheTextWentOut)
{
    struct Route {
        char const* name;
        std::optional<TextInsertionResult> result;
        bool historyTakesIt;
    };
    // In the first three rows the text did not reach a document, so the history is free to take
    // the better one. In the last it was pasted, but with no target to correct, so the history
    // keeps the words that really went out.
    Route const rows[] {
        { "copied only", TextInsertionResult::copiedNeedsAccessibility, true },
        { "failed", TextInsertionResult::failed, true },
        { "not inserted", std::nullopt, true },
        { "inserted without a captured field", TextInsertionResult::pasted, false },
    };
    for (auto const& row : rows) {
        model->library().history = std::vector<Transcript> {};
        // A marker on the pasteboard: it must still be there afterwards, which shows that the
        // improved text is not copied, even for the row whose result says the dictation was.
        desk.userCopies("presse-papiers");
        auto const id = recordDictation(row.result);
        polish({ id, nullptr, row.result });
        finish();
        auto const expected = row.historyTakesIt ? improvedText : dictatedText;
        EXPECT_EQ(historyText(), expected) << row.name;
        EXPECT_EQ(*model->dictation().transcript, expected) << row.name;
        EXPECT_EQ(desk.copied(), std::optional<std::string>("presse-papiers")) << row.name;
        // Nothing was captured or inserted in these rows, so a text in the field could only come
        // from the polishing.
        EXPECT_EQ(desk.fieldText(), "") << row.name;
    }
}

TEST_F(DictationPolishTest, WithoutAHistoryEntryOnlyTheFieldIsCorrected)
{
    auto finished = finishInsertedDictation();
    // The entry itself stays in the history. Its unchanged text shows that a polishing without an
    // id does not look for an entry to update, and that the transcript is left alone as well.
    finished.id = std::nullopt;
    polish(finished);
    finish();
    EXPECT_EQ(desk.fieldText(), improvedText);
    EXPECT_EQ(historyText(), dictatedText);
    EXPECT_EQ(*model->dictation().transcript, dictatedText);
}

TEST_F(DictationPolishTest, ANewerDictationKeepsItsTranscriptWhileTheOldEntryIsUpdated)
{
    auto const id = recordDictation(std::nullopt);
    polish({ id, nullptr, std::nullopt });
    // polish() has already passed the old generation. The entry is found by its id and can still
    // be improved, but the transcript now belongs to the newer dictation and must not be
    // overwritten.
    model->dictation().dictationGeneration += 1;
    model->dictation().transcript = std::string("nouvelle dictée");
    finish();
    EXPECT_EQ(historyText(), improvedText);
    EXPECT_EQ(*model->dictation().transcript, "nouvelle dictée");
}

TEST_F(DictationPolishTest, APolicyKeepingTextOnTheDeviceSendsNothing)
{
    TeamPolicy policy;
    // A different rule from the one in the gate test, which turns off the tone only. As polish()
    // bypasses that gate, the refusal has to come from the polishing itself; the local insertion
    // still works under this policy.
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    auto const finished = finishInsertedDictation();
    polish(finished);
    finish();
    EXPECT_TRUE(polishRequests().empty());
    EXPECT_EQ(desk.fieldText(), dictatedText);
    EXPECT_EQ(historyText(), dictatedText);
}

// --- Translation ----------------------------------------------------------------------------------------

class DictationTranslationTest : public DictationPolishTest {
protected:
    // Brings the model to the point where the finalisation would start a translation: still
    // finalizing, with a captured field and a transcript. The one default correction is there so
    // that its removal can be seen, and the white space around the transcript tells the trimmed
    // request from the untouched original.
    DictationTranslationTest()
    {
        peers.backend.setPolishedText("dictated text");
        model->insertion().translationTargetLanguage = LanguageMode::english;
        model->dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
        model->insertion().appliedCorrections = std::vector<AppliedDictationCorrection> { {} };
        captureField();
        model->dictation().transcript = std::string(" texte dicté \n");
    }

    // Keeps only the events that mark a finished dictation, so other kinds in the usage store do
    // not disturb the counts.
    std::vector<LocalUsageEvent> finishedEvents() const
    {
        std::vector<LocalUsageEvent> found;
        for (auto const& event : events()) {
            if (event.kind == LocalUsageEvent::Kind::dictationFinished) {
                found.push_back(event);
            }
        }
        return found;
    }

    static DictationStatus idle() { return DictationStatus::phase(DictationStatus::Phase::idle); }
};

TEST_F(DictationTranslationTest, TheTranslationIsInsertedAndRecordedWithAutomaticInsertion)
{
    model->dictation().beginTranslationAfterDictation();
    EXPECT_TRUE(*model->insertion().isTranslating);
    // The start returns before the answer is there. Until then the dictation counts as finalizing,
    // and it becomes idle only after the insertion and the recording.
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::finalizing));
    finish();

    EXPECT_EQ(desk.fieldText(), "dictated text");
    EXPECT_EQ(*model->dictation().transcript, "dictated text");
    EXPECT_TRUE(model->insertion().appliedCorrections->empty());
    ASSERT_EQ(model->library().history->size(), 1u);
    EXPECT_EQ(model->library().history->front().text, "dictated text");
    // The history entry and the usage event carry the same raw value of the insertion result.
    EXPECT_EQ(
        model->library().history->front().insertionResult, std::optional<std::string>("insertedViaAccessibility"));
    ASSERT_EQ(finishedEvents().size(), 1u);
    EXPECT_EQ(finishedEvents().front().outcome, std::optional<std::string>("insertedViaAccessibility"));
    EXPECT_EQ(*model->dictation().dictationStatus, idle());
    EXPECT_FALSE(*model->insertion().isTranslating);

    ASSERT_EQ(polishRequests().size(), 1u);
    auto const body = lastPolishBody();
    // The transcript " texte dicté \n" was sent without its outer white space.
    EXPECT_EQ(body["text"], dictatedText);
    EXPECT_EQ(body["action"], "translate");
    EXPECT_EQ(body["target_language"], "en-US");
    EXPECT_FALSE(body.contains("instruction"));
    EXPECT_EQ(body["writingSamples"], nlohmann::json::array());
}

TEST_F(DictationTranslationTest, WithoutAutomaticInsertionTheTranslationIsOnlyRecorded)
{
    // The same outcome then reads differently in three places: notRequested in the insertion
    // status, no result in the history entry, and "translated_not_inserted" in the usage event.
    model->insertion().autoInsert = false;
    model->dictation().beginTranslationAfterDictation();
    finish();
    EXPECT_EQ(desk.fieldText(), "");
    EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::notRequested);
    EXPECT_EQ(
        model->insertion().insertionStatus->message, std::optional<std::string>("Transcription prête dans Orvalin."));
    ASSERT_EQ(model->library().history->size(), 1u);
    EXPECT_EQ(model->library().history->front().text, "dictated text");
    EXPECT_EQ(model->library().history->front().insertionResult, std::nullopt);
    ASSERT_EQ(finishedEvents().size(), 1u);
    EXPECT_EQ(finishedEvents().front().outcome, std::optional<std::string>("translated_not_inserted"));
    EXPECT_EQ(*model->dictation().dictationStatus, idle());
}

TEST_F(DictationTranslationTest, AFailedTranslationKeepsTheOriginalAndSaysWhy)
{
    // arrange sets up the cause of the failure, and requested says whether a request still goes
    // out: a server error needs one, a policy refuses before anything is sent.
    struct Refusal {
        char const* name;
        std::function<void()> arrange;
        std::string description;
        bool requested;
    };
    TeamPolicy forbidding;
    forbidding.disableCloudTranscription = true;
    // The order of the rows matters, because nothing undoes an arrangement. With the policy row
    // first, the server row would also be refused by the policy and send no request.
    Refusal const rows[] {
        { "server error", [this] { peers.backend.respondWith("/api/polish", 500, R"({"error":"Quota dépassé."})"); },
            "Quota dépassé.", true },
        { "policy", [this, forbidding] { model->account().teamPolicy = forbidding; },
            "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil.", false },
    };
    for (auto const& row : rows) {
        model->library().history = std::vector<Transcript> {};
        model->dictation().transcript = std::string(" texte dicté \n");
        // The backend keeps requests across rows, so each row counts from here: the first goes
        // from 0 to 1, the second stays at 1.
        auto const before = polishRequests().size();
        row.arrange();
        model->dictation().beginTranslationAfterDictation();
        finish();
        EXPECT_EQ(polishRequests().size(), before + (row.requested ? 1 : 0)) << row.name;
        // Still with its white space: trimming concerns only the text that is sent, not the
        // transcript that is kept.
        EXPECT_EQ(*model->dictation().transcript, " texte dicté \n") << row.name;
        ASSERT_EQ(model->library().history->size(), 1u) << row.name;
        EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("translation_failed"));
        EXPECT_EQ(model->library().history->front().failureMessage, std::optional<std::string>(row.description));
        EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed(row.description)) << row.name;
        // The status holds the bare description, while the message puts a fixed sentence before
        // it. A failed polishing, by contrast, leaves this message empty.
        EXPECT_EQ(*model->authorizationMessage,
            std::optional<std::string>(
                "La traduction a échoué. La transcription originale reste disponible dans Orvalin. " + row.description))
            << row.name;
        EXPECT_FALSE(model->insertion().focusedTextTarget) << row.name;
        EXPECT_FALSE(*model->insertion().isTranslating) << row.name;
        EXPECT_EQ(desk.fieldText(), "") << row.name;
    }
    // A failed translation is recorded in the history but does not count as a finished dictation
    // in the usage events.
    EXPECT_TRUE(finishedEvents().empty());
}

TEST_F(DictationTranslationTest, ABlankTranscriptEndsAtOnceWithoutARequest)
{
    // Set so that the insertion status has an application to carry; it must be reported even
    // though nothing is inserted.
    model->dictation().targetApplication = editorApplication();
    model->dictation().transcript = std::string(" \n ");
    model->dictation().beginTranslationAfterDictation();
    // Checked before finish(): trimming leaves nothing to translate, so the dictation ends within
    // the call itself.
    EXPECT_FALSE(*model->insertion().isTranslating);
    EXPECT_EQ(*model->dictation().dictationStatus, idle());
    EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::notRequested);
    EXPECT_EQ(model->insertion().insertionStatus->targetApplication, std::optional(editorApplication()));
    EXPECT_EQ(
        model->insertion().insertionStatus->message, std::optional<std::string>("Transcription prête dans Orvalin."));
    // Runs whatever might still be queued, so that the empty lists below also rule out a request
    // sent later.
    finish();
    EXPECT_TRUE(polishRequests().empty());
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_TRUE(finishedEvents().empty());
}

TEST_F(DictationTranslationTest, ADictationCancelledDuringItsTranslationGetsNothingInsertedOrRecorded)
{
    // Stalls the answer so that the cancel below falls between the request and its answer.
    peers.backend.answerLate("/api/polish");
    model->dictation().beginTranslationAfterDictation();
    executor_.runUntilIdle();
    waitForPolishRequest();
    // The cancel of the dictation moves the generation on and ends the dictation.
    model->dictation().dictationGeneration += 1;
    model->dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::cancelled);
    peers.backend.server().releaseStalls();
    finish();

    // The flag is cleared although the answer is dropped; otherwise the model would go on showing
    // a translation in progress.
    EXPECT_FALSE(*model->insertion().isTranslating);
    EXPECT_EQ(*model->dictation().transcript, " texte dicté \n");
    EXPECT_EQ(desk.fieldText(), "");
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_TRUE(finishedEvents().empty());
    // The late answer must not turn the cancelled state into idle or failed.
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::cancelled));
    EXPECT_FALSE(model->authorizationMessage->has_value());
}

} // namespace
} // namespace lumora::test
