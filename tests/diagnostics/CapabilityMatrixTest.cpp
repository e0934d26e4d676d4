#include "diagnostics/CapabilityMatrix.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

// The matrix the diagnostics page reads: its permission and engine fields by provider, and the two views of the
// insertion results (the latest test, one row per application).

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Provider = ASRRoutingDecision::Provider;
using Result = InsertionDiagnosticResult;

Date const noon = Date {} + std::chrono::hours(24 * 20000) + 12h;

InsertionDiagnostic result(std::string name, std::optional<std::string> bundle, Date date, Result outcome)
{
    return { UUID::random(), { std::move(name), std::move(bundle) }, date, outcome };
}

TEST(CapabilityMatrixTest, PermissionsAndEngineFollowTheProvider)
{
    struct Case {
        char const* name;
        CapabilityMatrix::Sources sources;
        CapabilityMatrix::Permissions permissions;
        char const* engine;
        bool available;
        bool onDevice;
    };
    Case const cases[] {
        { "cloud with speech denied", { Provider::cloudStreaming, true, false, false, true, "fr-FR", {} },
            { true, true, true, false }, "Cloud", true, false },
        { "system recogniser verified in this run", { Provider::appleSpeech, true, false, true, false, "fr-FR", {} },
            { true, true, false, true }, "Reconnaissance du système, local", true, true },
        { "system recogniser not granted", { Provider::appleSpeech, false, false, false, false, "fr-FR", {} },
            { false, false, false, true }, "Reconnaissance du système, local", true, true },
        { "no engine", { Provider::unavailable, true, false, false, true, "fr-FR", {} }, { true, true, true, false },
            "Aucun moteur disponible", false, false },
        { "parakeet", { Provider::localParakeet, true, true, false, true, "en-US", {} }, { true, true, true, false },
            "Parakeet, local", true, true },
        { "whisper", { Provider::localWhisper, true, false, false, true, "auto", {} }, { true, true, true, false },
            "Whisper, local", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const matrix = CapabilityMatrix::make(c.sources);
        EXPECT_EQ(matrix.permissions, c.permissions);
        EXPECT_EQ(matrix.speechProviderName, c.engine);
        EXPECT_EQ(matrix.speechProviderAvailable, c.available);
        EXPECT_EQ(matrix.onDeviceRecognitionAvailable, c.onDevice);
        EXPECT_EQ(matrix.effectiveLocaleIdentifier, c.sources.effectiveLocaleIdentifier);
    }
}

TEST(CapabilityMatrixTest, InsertionResultsMergePerApplicationAndKeepTheListOrderOnEqualDates)
{
    struct Case {
        char const* name;
        std::vector<InsertionDiagnostic> results;
        std::optional<std::size_t> latest; // index into `results`
        std::vector<std::size_t> perApplication; // indices into `results`, in the expected order
    };
    std::vector<Case> const cases {
        { "nothing recorded", {}, std::nullopt, {} },
        { "only this application's own results",
            { result("Orvalin", "com.orvalin.desktop", noon, Result::confirmedInserted),
                result("lumora", std::nullopt, noon + 1h, Result::unknown) },
            std::nullopt, {} },
        { "one bundle under two names: the newer name",
            { result("Mail", "com.example.mail", noon, Result::notInserted),
                result("Courrier", "com.example.mail", noon + 1h, Result::confirmedInserted) },
            1, { 1 } },
        { "two bare names alike merge",
            { result("Notes", std::nullopt, noon + 2h, Result::unknown),
                result("Notes", std::nullopt, noon, Result::notInserted) },
            0, { 0 } },
        { "a bundle beside a bare name of the same text stays apart",
            { result("Notes", "Notes", noon, Result::confirmedInserted),
                result("Notes", std::nullopt, noon + 1h, Result::notInserted) },
            1, { 1, 0 } },
        { "equal dates of one application: the first in the list",
            { result("Éditeur", "com.example.editor", noon, Result::confirmedInserted),
                result("Éditeur", "com.example.editor", noon, Result::notInserted) },
            0, { 0 } },
        { "equal dates of several applications keep the list order",
            { result("B", "b", noon, Result::unknown), result("A", "a", noon, Result::unknown),
                result("C", "c", noon + 1h, Result::unknown), result("D", "d", noon, Result::unknown) },
            2, { 2, 0, 1, 3 } },
        { "this application in front of newer ones is left out",
            { result("Orvalin", std::nullopt, noon + 5h, Result::confirmedInserted),
                result("Terminal", "org.example.term", noon, Result::notInserted) },
            1, { 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CapabilityMatrix::Sources sources;
        sources.insertionDiagnostics = c.results;
        auto const matrix = CapabilityMatrix::make(sources);
        EXPECT_EQ(matrix.insertionDiagnostics, c.results) << "the model's list, unchanged";
        auto const latest = matrix.latestInsertionDiagnostic();
        ASSERT_EQ(latest.has_value(), c.latest.has_value());
        if (latest) {
            EXPECT_EQ(latest->id, c.results[*c.latest].id);
        }
        std::vector<CapabilityMatrix::ApplicationCapability> expected;
        for (auto const index : c.perApplication) {
            auto const& kept = c.results[index];
            expected.push_back({ kept.application, kept.result, kept.date });
        }
        EXPECT_EQ(matrix.applicationCapabilities(), expected);
    }
}

TEST(CapabilityMatrixTest, AnApplicationIsIdentifiedByItsBundleElseItsName)
{
    CapabilityMatrix::ApplicationCapability const bundled { { "Mail", "com.example.mail" }, Result::unknown, noon };
    CapabilityMatrix::ApplicationCapability const bare { { "Mail", std::nullopt }, Result::unknown, noon };
    EXPECT_EQ(bundled.id(), "com.example.mail");
    EXPECT_EQ(bare.id(), "Mail");
    EXPECT_NE(bundled, bare);
}

} // namespace
} // namespace lumora
