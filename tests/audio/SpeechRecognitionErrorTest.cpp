/*
 * Checks, for each listed kind of speech error, the catalog key and the message in French and
 * English. The language is set through a shared override, which the test puts back when done.
 */
#include "audio/SpeechRecognitionError.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct Case {
    char const* name;
    SpeechRecognitionError::Kind kind;
    char const* key;
};

class SpeechRecognitionErrorText : public ::testing::TestWithParam<Case> { };

// The description is the catalog's text of the key in the interface language, in French and in English.
TEST_P(SpeechRecognitionErrorText, IsTheCatalogTextOfItsKey)
{
    auto const& row = GetParam();
    for (char const* language : { "fr", "en" }) {
        // Set before the error is built, so that its message is made under this language.
        LanguageOverrideBox::shared().setStored(language);
        SpeechRecognitionError const error(row.kind);
        EXPECT_EQ(error.catalogKey(), row.key);
        EXPECT_EQ(std::string(error.what()), localizedText(row.key, language)) << language;
    }
    // The override outlives the test, so it is cleared here; the checks above are EXPECTs, which
    // let the run reach this line after a mismatch.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpeechRecognitionErrorText,
    ::testing::Values(
        Case { "microphoneDenied", SpeechRecognitionError::Kind::microphoneDenied, "error.speech.microphoneDenied" },
        Case { "speechDenied", SpeechRecognitionError::Kind::speechDenied, "error.speech.speechDenied" },
        Case { "unavailable", SpeechRecognitionError::Kind::unavailable, "error.speech.unavailable" },
        Case { "finalizationTimedOut", SpeechRecognitionError::Kind::finalizationTimedOut,
            "error.speech.finalizationTimedOut" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
