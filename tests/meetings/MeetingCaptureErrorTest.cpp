/*
 * Pins the sentences that meeting errors show to the user, and the equality other tests rely on
 * when they compare a caught error with an expected one. French is the text expected when no
 * language override is stored. The second test stores English in a shared box, builds its texts
 * under it and clears it again, since the first test counts on French. The last test shows that
 * two errors match only when both kind and payload agree.
 */
#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingConsentDraft.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "meetings/SystemAudioCaptureError.hpp"
#include "platform/files/FileError.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

// Whole sentences are compared, so a change of wording, punctuation or spacing has to be made here
// as well. No language is set here, which leaves the French text.
TEST(MeetingCaptureErrorTest, Descriptions)
{
    struct Row {
        char const* name;
        MeetingCaptureError error;
        std::string description;
    };
    // Payloads appear in the sentence as given: the empty file name leaves two adjacent spaces
    // between the guillemets, and "a/b" keeps its slash. The imported row takes its name from
    // label(), so it checks the sentence around the label and not the label itself.
    Row const rows[] = {
        { "microphone denied", MeetingCaptureError::permissionDenied(MeetingCapturePermission::microphone),
            "L'autorisation « Microphone » est nécessaire pour capter les personnes présentes dans la pièce." },
        { "screen recording denied", MeetingCaptureError::permissionDenied(MeetingCapturePermission::screenRecording),
            "L'autorisation « Enregistrement de l'écran » est nécessaire pour capter le son des participants "
            "distants (macOS ne donne accès à l'audio système que par ce biais)." },
        { "not a live source", MeetingCaptureError::notALiveSource(MeetingSource::microphoneAndSystemAudio),
            "« Micro et audio système » ne s'enregistre pas en direct : importez le fichier plutôt que de démarrer "
            "une capture." },
        { "imported recording", MeetingCaptureError::notALiveSource(MeetingSource::importedRecording),
            "« " + label(MeetingSource::importedRecording)
                + " » ne s'enregistre pas en direct : importez le fichier plutôt que de démarrer une capture." },
        { "empty file name", MeetingCaptureError::invalidAudioFileName(""),
            "Le nom de fichier audio «  » n'est pas un composant de chemin simple." },
        { "file name", MeetingCaptureError::invalidAudioFileName("a/b"),
            "Le nom de fichier audio « a/b » n'est pas un composant de chemin simple." },
        { "capture failed", MeetingCaptureError::captureFailed("une dictée est en cours"),
            "L'enregistrement de la réunion s'est interrompu : une dictée est en cours" },
        { "persistence failed", MeetingCaptureError::persistenceFailed("disque plein"),
            "La réunion n'a pas pu être enregistrée : disque plein" },
        { "transition", MeetingCaptureError::invalidTransition("échec", "capture"),
            "Transition de capture impossible : « échec » \u2192 « capture »." },
        { "consent incomplete", MeetingCaptureError::consentIncomplete(),
            "Orvalin ne démarre pas un enregistrement sans trace de consentement : indiquez comment les "
            "participants ont été prévenus, et combien l'ont été." },
        { "indicator", MeetingCaptureError::indicatorNotVisible(),
            "L'indicateur d'enregistrement n'a pas pu être affiché. Orvalin n'enregistre pas d'autres personnes "
            "sans qu'elles puissent le voir." },
        { "consent after start", MeetingCaptureError::consentPostdatesStart(),
            "Le consentement a été consigné après le début de l'enregistrement : Orvalin a interrompu le "
            "démarrage." },
        { "audio retention off", MeetingCaptureError::audioRetentionDisabled(),
            "La conservation de l'audio est désactivée : aucun fichier ne doit être créé pour cette réunion." },
        { "discarded", MeetingCaptureError::discardedByUser(),
            "L'enregistrement a été jeté : ni réunion ni audio n'ont été conservés." },
    };
    for (auto const& row : rows) {
        // Every row fails on the same source line, so the trace is what tells which one it was.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.what(), row.description);
    }
}

// The samples come from several types, because capture errors, the state label, store errors, file
// errors and system audio errors must each follow the stored language.
TEST(MeetingCaptureErrorTest, CaptureAndLibraryFailuresAreToldInEnglishToo)
{
    // Has to come before the rows: their texts are computed in the initialiser, under whatever
    // language is stored at that moment.
    LanguageOverrideBox::shared().setStored("en");
    // Holds finished strings and not error objects, which lets the comparison run after the
    // language has been cleared.
    struct Row {
        char const* name;
        std::string text;
        std::string english;
    };
    // The file row passes a full path, yet only its last component, meetings.json, reaches the
    // sentence. The transition row reads the label of a fresh machine, which is idle.
    Row const rows[] = {
        { "permission", MeetingCaptureError::permissionDenied(MeetingCapturePermission::screenRecording).what(),
            "The “Screen recording” permission is needed to hear the remote participants (macOS gives access to "
            "system audio only this way)." },
        { "transition", MeetingCaptureMachine {}.stateLabel(), "idle" },
        { "discarded", MeetingCaptureError::discardedByUser().what(),
            "The recording was discarded: neither the meeting nor its audio was kept." },
        { "library", MeetingStoreError::corrupted().what(), "Orvalin’s local meetings cannot be read." },
        { "file",
            describeMeetingStoreFailure(
                files::FileError(files::FileError::Kind::noSpace, "write", "/tmp/meetings.json", 28)),
            "not enough disk space (“meetings.json”)." },
        { "system audio", SystemAudioCaptureError::noCaptureableDisplay().what(),
            "No shareable screen: system audio cannot be captured." },
    };
    // The box is shared, so English left in it would reach later tests of the same process that
    // expect French.
    LanguageOverrideBox::shared().setStored(std::nullopt);
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.english);
    }
}

TEST(MeetingCaptureErrorTest, EqualityFollowsKindAndPayload)
{
    EXPECT_EQ(MeetingCaptureError::invalidTransition("a", "b"), MeetingCaptureError::invalidTransition("a", "b"));
    // One payload changes at a time, here the target and on the next line the origin, so an
    // equality that ignored either of them would fail.
    EXPECT_NE(MeetingCaptureError::invalidTransition("a", "b"), MeetingCaptureError::invalidTransition("a", "c"));
    EXPECT_NE(MeetingCaptureError::invalidTransition("a", "b"), MeetingCaptureError::invalidTransition("c", "b"));
    EXPECT_NE(MeetingCaptureError::permissionDenied(MeetingCapturePermission::microphone),
        MeetingCaptureError::permissionDenied(MeetingCapturePermission::screenRecording));
    EXPECT_EQ(MeetingCaptureError::discardedByUser(), MeetingCaptureError::discardedByUser());
    EXPECT_NE(MeetingCaptureError::discardedByUser(), MeetingCaptureError::consentIncomplete());
    // The text is the same and only the kind differs, which catches a comparison of payloads
    // alone.
    EXPECT_NE(MeetingCaptureError::captureFailed("x"), MeetingCaptureError::persistenceFailed("x"));

    EXPECT_EQ(fromRawValue<MeetingCapturePermission>("screenRecording"), MeetingCapturePermission::screenRecording);
    // "Microphone" is the word shown to the user, not a raw value. An unknown spelling gives an
    // empty result and does not throw.
    EXPECT_FALSE(fromRawValue<MeetingCapturePermission>("Microphone"));
    // A draft without a basis differs from one with a basis even when the head count is equal. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_NE((MeetingConsentDraft { std::nullopt, 2 }),
        (MeetingConsentDraft { RecordingConsent::Basis::announcedInMeeting, 2 }));
}

} // namespace
} // namespace lumora::test
