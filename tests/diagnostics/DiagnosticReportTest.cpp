#include "diagnostics/DiagnosticReport.hpp"

#include "platform/text/RegularExpression.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace lumora {
namespace {

using namespace std::chrono_literals;

DiagnosticReport sampleReport()
{
    DiagnosticReport report;
    report.appVersion = "1.4.2 (812)";
    report.systemVersion = "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)";
    report.activeEngine = "Parakeet, local";
    report.permissions = { { "Microphone", true }, { "Accessibilité", false } };
    report.audioDevice = "Desk USB";
    report.recentErrors = { "La dictée a échoué." };
    report.generatedAt = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 4 } + 9h + 5min + 700ms;
    return report;
}

TEST(DiagnosticReportTest, TheTextHasItsFixedLinesInOrder)
{
    EXPECT_EQ(sampleReport().text(),
        "Orvalin — diagnostic macOS\n"
        "Date : 2026-03-04T09:05:00Z\n"
        "Version de l’application : 1.4.2 (812)\n"
        "macOS : Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)\n"
        "Moteur de transcription actif : Parakeet, local\n"
        "Périphérique audio : Desk USB\n"
        "\n"
        "== Autorisations ==\n"
        "Microphone : accordée\n"
        "Accessibilité : refusée\n"
        "\n"
        "== Dernières erreurs ==\n"
        "La dictée a échoué.\n"
        "\n"
        "Ce rapport ne contient ni audio, ni transcription, ni identifiant : jetons et adresses sont caviardés.");

    DiagnosticReport empty = sampleReport();
    empty.permissions.clear();
    empty.recentErrors.clear();
    empty.audioDevice.reset();
    auto const text = empty.text();
    EXPECT_NE(text.find("Périphérique audio : inconnu\n"), std::string::npos);
    EXPECT_NE(text.find("== Autorisations ==\nAucune autorisation rapportée.\n"), std::string::npos);
    EXPECT_NE(text.find("== Dernières erreurs ==\nAucune erreur enregistrée.\n"), std::string::npos);
}

TEST(DiagnosticReportTest, EverySevenRulesCompiles) { EXPECT_EQ(DiagnosticReport::activeRuleCount(), 7u); }

TEST(DiagnosticReportTest, RedactionMasksAddressesAndTokens)
{
    struct Case {
        char const* name;
        char const* line;
        char const* redacted;
    };
    Case const cases[] {
        { "query and fragment", "Échec https://api.orvalin.test/v1/jobs?id=7&key=x#top puis rien",
            "Échec https://api.orvalin.test/v1/jobs puis rien" },
        { "address without query", "Voir https://api.orvalin.test/v1/jobs.", "Voir https://api.orvalin.test/v1/jobs." },
        { "e-mail", "Compte ana.lopez+work@example.co.uk refusé", "Compte [e-mail] refusé" },
        { "lower-case bearer", "header: bearer abc.DEF-ghi_9/=", "header: Bearer [jeton]" },
        { "secret key", "clé sk-live_abc refusée", "clé [jeton] refusée" },
        { "publishable key", "pk-test-12", "[jeton]" },
        { "restricted key", "(rk-xyz)", "([jeton])" },
        { "a prefix inside a word", "task-force risk-free", "task-force risk-free" },
        { "upper-case prefix", "SK-abc", "SK-abc" },
        { "JWT", "jeton eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl fin", "jeton [jeton] fin" },
        { "upper-case UUID", "entrée 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B perdue", "entrée [jeton] perdue" },
        { "24 digits", "n° 123456789012345678901234", "n° [jeton]" },
        { "20 hexadecimal letters", "abcdefabcdefabcdefab", "[jeton]" },
        { "19-character token", "code abc123def456ghi789j", "code abc123def456ghi789j" },
        { "20 letters, no digit", "anticonstitutionnelle", "anticonstitutionnelle" },
        { "user information", "https://ana:s3cret@api.orvalin.test/x", "https://[jeton]@api.orvalin.test/x" },
        { "user information of another scheme", "lumora://invite:abc@host", "lumora://[jeton]@host" },
        { "e-mail with accents", "Compte léa.martin@exemple.fr refusé", "Compte [e-mail] refusé" },
        { "e-mail of another script", "от ольга@пример.рф", "от [e-mail]" },
        { "percent-encoded e-mail", "destinataire ana.lopez%40example.com introuvable",
            "destinataire [e-mail] introuvable" },
        { "query and fragment of another scheme", "lien lumora://auth?access_token=Acc3ss#refresh_token=R3fr fin",
            "lien lumora://auth fin" },
        { "fragment only", "lumora://auth#access_token=Acc3ss", "lumora://auth" },
        { "path of the application's link", "ouvre lumora://invite/tok123abc puis",
            "ouvre lumora://invite/[jeton] puis" },
        { "quoted link of the application", R"({"url":"lumora://invite/tok123abc"})",
            R"({"url":"lumora://invite/[jeton]"})" },
        { "link of the application without a path", "ouvre lumora://dictate.", "ouvre lumora://dictate." },
        { "web page path", "voir https://exemple.fr/aide/micro", "voir https://exemple.fr/aide/micro" },
        { "query after a port", "https://api.test:8443/v1?key=x", "https://api.test:8443/v1" },
        { "bearer with a colon", "authorization bearer: abc.DEF-ghi fin", "authorization Bearer [jeton] fin" },
        { "live secret key", "clé sk_live_51HxYzAbC refusée", "clé [jeton] refusée" },
        { "live restricted key", "rk_live_abcDEF123", "[jeton]" },
        { "test publishable key", "pk_test_abc", "[jeton]" },
        { "an identifier with an underscore", "pk_user_id risk_free", "pk_user_id risk_free" },
        { "password field", "login password=hunter2 ok", "login password=[jeton] ok" },
        { "password in JSON", R"({"user":"ana","password": "hunter 2"})", R"({"user":"ana","password": "[jeton] 2"})" },
        { "upper-case password field", "PASSWORD:hunter2&next=1", "PASSWORD:[jeton]&next=1" },
        { "a word holding a field's name", "passwords manager", "passwords manager" },
        { "markup", "<b>Erreur</b> & <script>alert(1)</script>", "<b>Erreur</b> & <script>alert(1)</script>" },
        { "line feed inside one element", "première\nbearer tok", "première\nBearer [jeton]" },
        { "ordinary line", "Version de l’application : 1.4.2 (812)", "Version de l’application : 1.4.2 (812)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagnosticReport::redact(c.line), c.redacted);
    }
}

TEST(DiagnosticReportTest, TheApplicationsOwnSecretsAreMaskedVerbatim)
{
    std::vector<std::string> const secrets { "tok-short", "tok-short-and-longer", "ab", "" };
    EXPECT_EQ(DiagnosticReport::redact("a tok-short-and-longer b tok-short c ab", secrets), "a [jeton] b [jeton] c ab");
    EXPECT_EQ(DiagnosticReport::redact("code d’invitation Zq8-w", { "Zq8-w" }), "code d’invitation [jeton]");

    auto report = sampleReport();
    report.recentErrors = { "refus pour tok-short" };
    report.audioDevice = "Micro tok-short";
    report.secrets = secrets;
    EXPECT_EQ(report.text().find("tok-short"), std::string::npos);
}

// The e-mail rule as first written, which starts over from every character of a run without "@".
TEST(DiagnosticReportTest, TheEmailRuleFindsWhatTheBacktrackingPatternFinds)
{
    auto const original = text::RegularExpression::create(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
    // No other rule can match texts this short over these characters.
    std::string const alphabet = "ab1.@-%+ _";
    std::mt19937 random { 11 };
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        auto const length = random() % 15;
        for (std::size_t i = 0; i < length; ++i) {
            line += alphabet[random() % alphabet.size()];
        }
        ASSERT_EQ(DiagnosticReport::redact(line), original.replacingMatches(line, "[e-mail]")) << "line: " << line;
    }
}

TEST(DiagnosticReportTest, LinesOfAMegabyteAreRedacted)
{
    constexpr std::size_t megabyte = 1 << 20;
    auto const repeated = [](std::string const& piece, std::size_t size) {
        std::string text;
        while (text.size() < size) {
            text += piece;
        }
        return text;
    };
    struct Case {
        char const* name;
        std::string line;
        std::string redacted;
    };
    std::string const words = [] {
        std::string text;
        while (text.size() < megabyte) {
            text += "Échec de la demande. ";
        }
        return text;
    }();
    Case const cases[] {
        // Before the e-mail rule was rewritten this line took hours.
        { "address characters without @", std::string(megabyte, 'x'), std::string(megabyte, 'x') },
        { "one token", std::string(megabyte / 2, 'a') + std::string(megabyte / 2, '7'), "[jeton]" },
        { "words with a key at the end", words + "sk-tail", words + "[jeton]" },
        { "an e-mail after a long run", std::string(megabyte, 'x') + "@example.com", "[e-mail]" },
        { "a long domain", "ana@b." + std::string(megabyte, 'x'), "[e-mail]" },
        { "accented letters without @", repeated("é", megabyte), repeated("é", megabyte) },
        { "encoded @ without a domain", repeated("%40", megabyte), repeated("%40", megabyte) },
        { "links inside links without a query", repeated("w://", megabyte), "w://w:/[jeton]" },
        { "web links inside web links", repeated("http://", megabyte), repeated("http://", megabyte) },
        { "colons without slashes", "lumora://" + repeated("a:", megabyte) + "?q",
            "lumora://" + repeated("a:", megabyte) },
        { "field names", repeated("password=", megabyte), "password=[jeton]" },
        { "bearers", repeated("bearer: ", megabyte), repeated("Bearer [jeton]: ", megabyte) },
        { "a JSON Web Token of a megabyte",
            [&] {
                std::string token = "eyJhbGciOi";
                while (token.size() < megabyte) {
                    token += ".x";
                }
                return "jeton " + token;
            }(),
            "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const redacted = DiagnosticReport::redact(c.line);
        if (c.redacted.empty()) {
            EXPECT_TRUE(redacted == "jeton [jeton]" || redacted == "[jeton]") << redacted.substr(0, 80);
            continue;
        }
        EXPECT_TRUE(redacted == c.redacted) << redacted.size() << " bytes: " << redacted.substr(0, 80);
    }
}

} // namespace
} // namespace lumora
