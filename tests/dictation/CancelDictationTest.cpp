#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictation/DictationEndFixture.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Phase = DictationStatus::Phase;

class CancelDictation : public test::DictationEndFixture { };

TEST_F(CancelDictation, ARecordingIsAbandonedWithoutATrace)
{
    recordPendingAudio();
    captureField();
    startRecording();
    model->dictation().pendingDictationDestination = DictationDestination::email;
    recognizer.deliverPartial("à oublier");
    auto const generation = model->dictation().dictationGeneration;
    auto const eventsBefore = events().size();

    model->dictation().cancelDictation();

    EXPECT_EQ(soundsPlayed(), (std::vector<std::string> { "Basso" }));
    EXPECT_EQ(model->dictation().dictationGeneration, generation + 1);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::cancelled));
    EXPECT_FALSE(*model->dictation().isRecording);
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_EQ(model->dictation().activeRecognizer, nullptr);
    EXPECT_FALSE(model->dictation().ticker);
    EXPECT_FALSE(model->dictation().pendingDictationDestination);
    EXPECT_FALSE(model->insertion().focusedTextTarget);
    executor_.advance(1s); // the overlay fades out
    EXPECT_FALSE(overlay.panel()->isVisible());
    EXPECT_EQ(audio_->finishRecording(UUID::random()), std::nullopt); // the pending recording is gone

    recognizer.deliverEnd(); // a late end of the cancelled session
    executor_.runUntilIdle();
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::cancelled));
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_EQ(events().size(), eventsBefore);
    EXPECT_EQ(*model->insertion().insertionStatus, DictationInsertionStatus {});
    EXPECT_EQ(desk.fieldText(), "");
}

TEST_F(CancelDictation, AFinalisingDictationLosesItsWatchdog)
{
    startRecording();
    recognizer.deliverPartial("presque");
    model->dictation().stopDictation();
    model->dictation().cancelDictation();

    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::cancelled));
    EXPECT_FALSE(model->dictation().finalizationWatchdog);
    executor_.advance(31s);
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::cancelled));
    EXPECT_TRUE(model->library().history->empty());
}

TEST_F(CancelDictation, TextWrittenLiveIsTakenBack)
{
    captureField();
    startRecording();
    writeLive("à effacer");
    model->dictation().cancelDictation();
    EXPECT_EQ(desk.fieldText(), "");
    EXPECT_EQ(*model->authorizationMessage, std::nullopt);
}

TEST_F(CancelDictation, AFieldTheUserChangedKeepsItsTextAndTheUserIsWarned)
{
    captureField();
    startRecording();
    writeLive("Bonjour");
    auto& state = desk.fields.state(desk.field);
    state.value = "Bonjour !";
    state.selection = { 9, 0 };
    model->dictation().cancelDictation();
    EXPECT_EQ(desk.fieldText(), "Bonjour !");
    EXPECT_EQ(*model->authorizationMessage,
        std::optional<std::string>(
            "La dictée est annulée, mais le champ a changé. Vérifiez le texte déjà écrit avant de continuer."));
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::cancelled));
}

struct QuietRow {
    std::string name;
    DictationStatus status;
};

class CancelWithoutDictation : public test::DictationEndFixture, public testing::WithParamInterface<QuietRow> { };

TEST_P(CancelWithoutDictation, DoesNothingAtAll)
{
    model->dictation().dictationStatus = GetParam().status;
    auto const generation = model->dictation().dictationGeneration;
    model->dictation().cancelDictation();
    EXPECT_EQ(*model->dictation().dictationStatus, GetParam().status);
    EXPECT_EQ(model->dictation().dictationGeneration, generation);
    EXPECT_TRUE(soundsPlayed().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, CancelWithoutDictation,
    testing::Values(QuietRow { "idle", DictationStatus::phase(Phase::idle) },
        QuietRow { "failed", DictationStatus::failed("Échec.") },
        QuietRow { "alreadyCancelled", DictationStatus::phase(Phase::cancelled) }),
    [](testing::TestParamInfo<QuietRow> const& info) { return info.param.name; });

} // namespace
} // namespace lumora
