/*
 * Checks what a person is told when the cloud service fails, and what goes to the log instead. The
 * first suite compares the catalog's French and English texts with the expected wording, then with
 * what the error itself says. The second makes the loopback peer fail at the socket level, lets
 * the recogniser use up its reconnections on the test clock, and checks the kind of the single
 * outcome, the logged line and the number of connections.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using CloudKind = CloudSpeechRecognitionError::Kind;

struct MessageCase {
    char const* name;
    CloudKind kind;
    char const* key;
    char const* french;
    char const* english;
};

class CloudFailureTexts : public testing::TestWithParam<MessageCase> { };

// Each failure says what happened in its own words, in both languages, and none of them is the text for a computer
// where the cloud is not set up.
TEST_P(CloudFailureTexts, AreTheirOwnInBothLanguages)
{
    auto const& row = GetParam();
    auto const& catalog = LocalizedCatalogStore::shared().catalog();
    EXPECT_EQ(LocalizedCatalog::text(row.key, "fr", catalog), row.french);
    EXPECT_EQ(LocalizedCatalog::text(row.key, "en", catalog), row.english);
    // The error speaks the language of the interface, so the expected text is looked up with the
    // current language code and the test passes whichever of them the machine uses.
    EXPECT_EQ(CloudSpeechRecognitionError(row.kind).what(), LocalizedCatalog::text(row.key, uiLanguageCode(), catalog));
    // With one side a std::string the characters are compared; two plain C strings would be
    // compared by address.
    EXPECT_NE(std::string(CloudSpeechRecognitionError(row.kind).what()),
        CloudSpeechRecognitionError(CloudKind::unavailable).what());
}

// The kind "unavailable" has no row here: it is the text that each row must differ from, so its
// own row would fail the last check.
INSTANTIATE_TEST_SUITE_P(Kinds, CloudFailureTexts,
    testing::Values(MessageCase { "ServiceUnavailable", CloudKind::serviceUnavailable, "error.cloud.serviceUnavailable",
                        "Le service de transcription cloud est momentanément indisponible. Réessayez dans un instant.",
                        "The cloud transcription service is unavailable for the moment. Try again shortly." },
        MessageCase { "ServiceError", CloudKind::serviceError, "error.cloud.serviceError",
            "Le service de transcription cloud a signalé une erreur pendant la dictée.",
            "The cloud transcription service reported an error during the dictation." },
        MessageCase { "TranscriptionFailed", CloudKind::transcriptionFailed, "error.cloud.transcriptionFailed",
            "Le service de transcription cloud n’a pas pu transcrire cette dictée.",
            "The cloud transcription service could not transcribe this dictation." },
        MessageCase { "ConnectionLost", CloudKind::connectionLost, "error.cloud.connectionLost",
            "La connexion au service de transcription cloud a échoué.",
            "The connection to the cloud transcription service failed." },
        MessageCase { "ServiceUnresponsive", CloudKind::serviceUnresponsive, "error.cloud.serviceUnresponsive",
            "Le service de transcription cloud ne répond plus.",
            "The cloud transcription service stopped answering." }),
    [](auto const& info) { return std::string(info.param.name); });

// A failure of the socket itself reaches the person as the recogniser's own error; its words go to the log.
struct SocketFailureCase {
    char const* name;
    // Works on the socket peer beneath the realtime one, because these failures come from the
    // upgrade or the size of a message, not from a realtime event.
    std::function<void(test::LoopbackWebSocketPeer&)> peer;
    CloudKind kind;
    char const* logged;
};

class CloudSocketFailures : public test::CloudRecognizerFixture,
                            public testing::WithParamInterface<SocketFailureCase> { };

TEST_P(CloudSocketFailures, BecomeTheRecognisersErrors)
{
    // Set before the start, so that the first connection already fails.
    GetParam().peer(peer.socketPeer());
    start();
    // Three connections (two reconnections, 250 ms and 500 ms apart) before the session gives up.
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 5s, 10ms));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), GetParam().kind);
    // Three connections fail in the same way, yet the line is expected once: a failure that is
    // followed by a reconnection must not log it as well.
    EXPECT_EQ(logged(GetParam().logged), 1u);
    // This holds for the 401 row too: a refused credential is tried as often as a lost connection
    // before the session ends.
    EXPECT_EQ(peer.socketPeer().connections().size(), 3u);
}

// The oversized message is 1024 * 1024 + 1 = 1048577 bytes, one more than the limit of 1048576
// named in the logged text.
INSTANTIATE_TEST_SUITE_P(Upgrades, CloudSocketFailures,
    testing::Values(
        SocketFailureCase { "RefusedWith401IsUnauthenticated", [](auto& peer) { peer.refuseUpgrades(401); },
            CloudKind::unauthenticated,
            "Cloud connection failed: handshakeRefused (wss://realtime.orvalin.test/v1/realtime): status 401" },
        SocketFailureCase { "RefusedWith503IsALostConnection", [](auto& peer) { peer.refuseUpgrades(503); },
            CloudKind::connectionLost,
            "Cloud connection failed: handshakeRefused (wss://realtime.orvalin.test/v1/realtime): status 503" },
        SocketFailureCase { "AMessageTooLargeIsALostConnection",
            [](auto& peer) { peer.onOpen({ test::PeerFrame::text(std::string(1024 * 1024 + 1, 'x')) }); },
            CloudKind::connectionLost,
            "Cloud connection failed: tooLarge (wss://realtime.orvalin.test/v1/realtime): a message above 1048576 "
            "bytes" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
