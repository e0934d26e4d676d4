/*
 * Checks how the bytes a local runtime writes to standard error become a failure message or a
 * detected language, how a capped buffer keeps the newest of those bytes, and how the error type
 * compares and describes itself. The first two are table-driven: each row goes through one
 * parameterised test that turns its text into bytes and compares a single result. The buffer tests
 * compare what is held with the plain tail of everything appended. The last test changes a
 * process-wide language override and clears it again before it checks anything.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "recognizers/local/DiagnosticsBuffer.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/WhisperRuntimeDiagnostics.hpp"

namespace lumora {
namespace {

using process::TerminationReason;

// Copies byte for byte, so text that is not valid UTF-8 survives: the char \xFF arrives as the
// byte 255.
std::vector<std::uint8_t> errorBytes(std::string const& text) { return { text.begin(), text.end() }; }

// The reason decides how the status reads: 3 with exit is an exit code, 9 with uncaughtSignal is a
// signal number. The name becomes the test's suffix, so it must be unique in the table and hold
// only letters, digits or underscores.
struct FailureCase {
    char const* name;
    std::string standardError;
    int status;
    TerminationReason reason;
    std::string expected;
};

class RuntimeFailureMessage : public ::testing::TestWithParam<FailureCase> { };

TEST_P(RuntimeFailureMessage, SaysWhyTheRuntimeFailed)
{
    auto const& row = GetParam();
    EXPECT_EQ(runtimeFailureMessage(row.status, row.reason, errorBytes(row.standardError)), row.expected);
}

// A prefixed line must start at column one, and a blank message gives way to an earlier one. A
// message wins over the status, even status 0 in the unsupported-argument row. In the long row é
// fills bytes 240 and 241 of the message; the result keeps the 239 a's before it and adds an
// ellipsis, so no character is split. The byte \xFF cannot occur in UTF-8, so that message is
// dropped and the status speaks instead.
INSTANTIATE_TEST_SUITE_P(Recognizers, RuntimeFailureMessage,
    ::testing::Values(FailureCase { "LastMessage", "loading\nlumora-whisper: model file missing\n", 1,
                          TerminationReason::exit, "model file missing" },
        FailureCase { "BlankMessageLeavesTheEarlierOne", "orvalin-whisper: first\nlumora-whisper:    \t\n", 1,
            TerminationReason::exit, "first" },
        FailureCase { "IndentedPrefixIsNoMessage", " lumora-whisper: hidden\n", 3, TerminationReason::exit,
            "le moteur local s’est arrêté avec le code 3" },
        FailureCase { "UnsupportedArgumentInCapitals", "error: UNSUPPORTED ARGUMENT --serve\n", 0,
            TerminationReason::exit, "unsupported argument" },
        FailureCase {
            "Signal9", "", 9, TerminationReason::uncaughtSignal, "le moteur local a été interrompu (signal 9)" },
        FailureCase {
            "Status0", "progress 100%\n", 0, TerminationReason::exit, "le moteur local n’a produit aucun texte" },
        FailureCase { "Status3", "", 3, TerminationReason::exit, "le moteur local s’est arrêté avec le code 3" },
        FailureCase { "AVeryLongMessageIsCutBetweenCharacters",
            "lumora-whisper: " + std::string(239, 'a') + "é" + std::string(65'000, 'b') + "\n", 1,
            TerminationReason::exit, std::string(239, 'a') + "…" },
        FailureCase { "NotUtf8SaysNothing", "lumora-whisper: bad \xFF\n", 2, TerminationReason::exit,
            "le moteur local s’est arrêté avec le code 2" }),
    [](auto const& info) { return std::string(info.param.name); });

struct LanguageCase {
    char const* name;
    std::string standardError;
    // Empty when no line names a usable language.
    std::optional<std::string> expected;
};

class DetectedLanguage : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(DetectedLanguage, ReadsTheLastLineThatNamesOne)
{
    EXPECT_EQ(detectedLanguage(errorBytes(GetParam().standardError)), GetParam().expected);
}

// Codes of two or three letters count, those of one or four do not. "auto" is passed over rather
// than ending the search, so "de" followed by "auto" still gives "de".
INSTANTIATE_TEST_SUITE_P(Recognizers, DetectedLanguage,
    ::testing::Values(LanguageCase { "LastLineWins",
                          "lumora-whisper-language: EN\nwhisper: auto-detected language: fr (p = 0.91)\n", "fr" },
        LanguageCase { "AutoIsNone", "lumora-whisper-language: auto\n", std::nullopt },
        LanguageCase {
            "AutoFallsBackToAnEarlierLine", "lumora-whisper-language: de\nlumora-whisper-language: auto\n", "de" },
        LanguageCase { "OneLetterIsNone", "lumora-whisper-language: e\n", std::nullopt },
        LanguageCase { "ThreeLetters", "orvalin-whisper-language: deu\n", "deu" },
        LanguageCase { "FourLettersIsNone", "lumora-whisper-language: deut\n", std::nullopt },
        LanguageCase { "NoLanguageLine", "whisper: done\n", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DiagnosticsBuffer, KeepsTheNewestBytesWithinItsCap)
{
    std::vector<std::uint8_t> bytes(70'000);
    // The values wrap from 255 to 0. Of 70,000 bytes the first 4,464 must go, so the kept part
    // starts with 4,464 mod 256 = 112.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t { 0 });
    DiagnosticsBuffer buffer(65'536);
    buffer.append(bytes);
    EXPECT_EQ(buffer.data(), std::vector<std::uint8_t>(bytes.end() - 65'536, bytes.end()));

    DiagnosticsBuffer small(4);
    small.append(errorBytes("abc"));
    // The mark is a position in everything appended so far, not an index into what is held, so it
    // stays usable after old bytes are dropped.
    auto const mark = small.appendedCount();
    small.append(errorBytes("de"));
    EXPECT_EQ(small.data(), errorBytes("bcde"));
    EXPECT_EQ(small.bytesSince(mark), errorBytes("de"));
    // Five bytes into a cap of four: "defghij" came after the mark, but d, e and f are gone.
    small.append(errorBytes("fghij"));
    EXPECT_EQ(small.bytesSince(mark), errorBytes("ghij")) << "what is still held of what came after the mark";

    // Appends that wrap around the ring's end, against the plain tail of everything appended.
    DiagnosticsBuffer ring(7);
    std::string all;
    // Piece lengths cycle through 0, 1, 2 and 3, so empty appends are covered too, and 30 bytes in
    // all pass through the seven places.
    for (int i = 0; i < 20; ++i) {
        auto const piece = std::string(static_cast<std::size_t>(i % 4), static_cast<char>('a' + i));
        ring.append(errorBytes(piece));
        all += piece;
        // The min keeps the unsigned subtraction from wrapping while fewer than seven bytes exist.
        // At i = 6 there are nine, so the tail starts at index 2.
        ASSERT_EQ(ring.data(), errorBytes(all.substr(all.size() - std::min<std::size_t>(all.size(), 7)))) << i;
    }
}

TEST(LocalWhisperError, AnAbsentReasonDiffersFromAnEmptyOne)
{
    using Kind = LocalWhisperError::Kind;
    EXPECT_NE(LocalWhisperError(Kind::transcriptionFailed), LocalWhisperError(Kind::transcriptionFailed, ""));
    EXPECT_EQ(LocalWhisperError(Kind::transcriptionFailed, "x"), LocalWhisperError(Kind::transcriptionFailed, "x"));
    EXPECT_NE(LocalWhisperError(Kind::runtimeUnavailable, "a"), LocalWhisperError(Kind::runtimeUnavailable, "b"));
    EXPECT_NE(LocalWhisperError(Kind::noAudioCaptured), LocalWhisperError(Kind::runtimeTimedOut));
    EXPECT_EQ(LocalWhisperError(Kind::noAudioCaptured), LocalWhisperError(Kind::noAudioCaptured));
}

TEST(LocalWhisperError, CatalogTextsAreLookedUpWhenAsked)
{
    LanguageOverrideBox::shared().setStored("en");
    // Built while the override is English, which fixes what() but not errorDescription().
    LocalWhisperError const raised(LocalWhisperError::Kind::runtimeTimedOut);
    LanguageOverrideBox::shared().setStored("fr");
    auto const french = raised.errorDescription();
    // Cleared before the checks because the box is shared by the whole process, and a failed check
    // must not leave French set for later tests.
    LanguageOverrideBox::shared().setStored(std::nullopt);
    EXPECT_EQ(french,
        LocalizedCatalog::text("error.whisper.runtimeTimedOut", "fr", LocalizedCatalogStore::shared().catalog()));
    EXPECT_NE(french, raised.what()) << "what() kept the English text of the moment it was raised";
}

} // namespace
} // namespace lumora
