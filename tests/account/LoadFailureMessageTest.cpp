/*
 * Checks which French sentence a failed load shows, depending on the error behind it. A table
 * passes exception pointers of many kinds to loadFailureMessage; a second test then lets a sign-in
 * receive HTML instead of JSON and expects the same sentence in the account state. Decoding errors
 * ask the user to report the problem, component errors speak for themselves, and the remaining
 * kinds get a general sentence, apart from a timeout, which has its own.
 */
#include "AccountModelFixture.hpp"

#include "account/AccountClientError.hpp"
#include "account/AccountState.hpp"
#include "account/LoadFailureMessage.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Errors.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lumora {
namespace {

// The subject goes in the middle of the sentence, so it brings its own article, as in "les
// invitations".
std::string decodingMessage(std::string const& subject)
{
    return "Le service a renvoyé une réponse inattendue en chargeant " + subject
        + ". Réessayez ; si cela persiste, signalez-le avec cette phrase.";
}

// A component error whose own description is empty: still shown as it is.
class SilentComponentError : public std::runtime_error, public ComponentError {
public:
    SilentComponentError()
        : std::runtime_error("")
    {
    }
};

// Captures what a call really throws, with its exact type, for errors that the JSON library raises
// itself. The pointer keeps the exception alive after the handler ends. If nothing is thrown, the
// test is marked as failed and a null pointer is returned.
template <typename Make>
std::exception_ptr thrownBy(Make make)
{
    try {
        make();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "nothing thrown";
    return nullptr;
}

TEST(LoadFailureMessage, ChoosesTheSentenceByTheKindOfError)
{
    struct Case {
        char const* name;
        std::string subject;
        std::exception_ptr error;
        std::string message;
    };
    // Parsing HTML makes the library throw its own parse error, which must lead to the same
    // sentence as the project's decoding error.
    auto const bodyThatIsNoJson = thrownBy([] { return nlohmann::json::parse("<!DOCTYPE html><h1>502</h1>"); });
    // The first row spells its sentence out in full, which also checks the decodingMessage helper
    // used by later rows. An own description is shown even when empty, but the text of a plain
    // library error is replaced by the general sentence, as are a cancellation and a thrown 42.
    // The last row shows that the subject is inserted untouched, blanks and capitals included.
    Case const cases[] {
        { "decoding error", "le journal d’audit", std::make_exception_ptr(json::JsonDecodeError::keyNotFound("events")),
            "Le service a renvoyé une réponse inattendue en chargeant le journal d’audit. Réessayez ; si cela "
            "persiste, "
            "signalez-le avec cette phrase." },
        { "body that is no JSON", "les invitations", bodyThatIsNoJson, decodingMessage("les invitations") },
        { "value of another JSON type", "les règles de l’espace",
            thrownBy([] { return nlohmann::json("sept").get<int>(); }), decodingMessage("les règles de l’espace") },
        { "own description", "votre compte",
            std::make_exception_ptr(AccountClientError(AccountClientError::Kind::unavailable)),
            AccountClientError(AccountClientError::Kind::unavailable).what() },
        { "own empty description", "votre compte", std::make_exception_ptr(SilentComponentError()), "" },
        { "transfer that timed out", "votre compte",
            std::make_exception_ptr(
                net::HttpError(net::HttpError::Kind::timedOut, "https://api.orvalin.test/api/me", "")),
            "Le service n’a pas répondu à temps. Réessayez dans un instant." },
        { "library error", "votre compte", std::make_exception_ptr(std::runtime_error("basic_string::_M_create")),
            "Impossible de charger votre compte." },
        { "cancellation", "les membres de l’espace", std::make_exception_ptr(CancelledError()),
            "Impossible de charger les membres de l’espace." },
        { "not an exception", " Les Statistiques ", std::make_exception_ptr(42),
            "Impossible de charger  Les Statistiques ." },
    };
    // The expected sentences are French, so the language is fixed first instead of being taken
    // from the machine.
    LanguageOverrideBox::shared().setStored("fr");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailureMessage(c.subject, c.error), c.message);
    }
    // The box is shared by the whole process, so the override is removed for the tests that
    // follow. A failed EXPECT_EQ does not leave the function, so this line is still reached.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

// A suite of its own is needed because GoogleTest does not allow TEST and TEST_F under one suite
// name.
class LoadFailureModelTest : public test::AccountModelTest { };

// The account refresh of a sign-in gets a page of the proxy in front of the backend instead of JSON.
TEST_F(LoadFailureModelTest, AccountReplyThatIsNoJsonAsksToReportIt)
{
    // The status is 200, so only the body can give the failure away.
    peers.backend.respondWith("/api/me", 200, "<!DOCTYPE html><title>502 Bad Gateway</title>");
    signInThroughModel();
    EXPECT_EQ(*model->account().accountRefreshFailure, decodingMessage("votre compte"));
    // The team message repeats the account sentence word for word, with "votre compte" as its
    // subject.
    EXPECT_EQ(*model->account().teamMessage, decodingMessage("votre compte"));
}

} // namespace
} // namespace lumora
