/*
 * Checks the text that three recogniser error types return from what(), against literal French
 * sentences and against the catalog. The sentence depends on the kind and on the reason passed: a
 * given reason follows a colon, while several kinds without one take their whole text from the
 * catalog. catalogText looks that text up through the shared store in the current language, so
 * those expectations do not repeat the wording.
 */
#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/ParakeetError.hpp"

namespace lumora {
namespace {

std::string catalogText(std::string_view key)
{
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

TEST(RecognizerErrorsTest, WhisperDescriptionsKeepTheReasonOrFallBackToTheCatalog)
{
    using Kind = LocalWhisperError::Kind;
    // An empty reason is not treated alike by the two Whisper kinds: here the sentence keeps its
    // open colon, while transcriptionFailed below drops to the catalog text.
    EXPECT_STREQ(
        LocalWhisperError(Kind::runtimeUnavailable, "").what(), "Le moteur Whisper local n’a pas pu démarrer : ");
    EXPECT_STREQ(
        LocalWhisperError(Kind::transcriptionFailed, "x").what(), "La transcription Whisper locale a échoué : x");
    auto const fallback = catalogText("error.whisper.transcriptionFailed");
    // Guards the comparisons below: a lookup that gave back the key itself could make both sides
    // equal without any text.
    EXPECT_NE(fallback, "error.whisper.transcriptionFailed") << "the catalog has the text";
    EXPECT_EQ(LocalWhisperError(Kind::transcriptionFailed).what(), fallback);
    EXPECT_EQ(LocalWhisperError(Kind::transcriptionFailed, "").what(), fallback);
    EXPECT_EQ(LocalWhisperError(Kind::notInstalled).what(), catalogText("error.whisper.notInstalled"));
}

TEST(RecognizerErrorsTest, CloudRefusalKeepsTheServicesCodeAndMessage)
{
    auto const refused = CloudSpeechRecognitionError::rejected(403, "forbidden", "Aucun motif fourni.");
    EXPECT_EQ(refused.kind(), CloudSpeechRecognitionError::Kind::rejected);
    EXPECT_STREQ(
        refused.what(), "La transcription cloud a refusé la requête (403 \u00b7 forbidden) : Aucun motif fourni.");
    EXPECT_EQ(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::invalidSession).what(),
        catalogText("cloud.error.invalidSession"));
    EXPECT_EQ(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::conversionFailed).what(),
        catalogText("error.audio.conversionUnavailable"));
}

TEST(RecognizerErrorsTest, ParakeetFailureWithoutReasonEndsTheSentence)
{
    EXPECT_STREQ(
        ParakeetError(ParakeetError::Kind::transcriptionFailed).what(), "La transcription Parakeet locale a échoué.");
    EXPECT_STREQ(ParakeetError(ParakeetError::Kind::transcriptionFailed, "délai").what(),
        "La transcription Parakeet locale a échoué : délai");
    // This Parakeet kind shares the Whisper entry of the catalog.
    EXPECT_EQ(ParakeetError(ParakeetError::Kind::noAudioCaptured).what(), catalogText("error.whisper.noAudioCaptured"));
}

} // namespace
} // namespace lumora
