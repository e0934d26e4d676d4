/*
 * Checks that insertion diagnostics leave out the application itself, both when a result is
 * recorded and when a finished list is filtered. The rule is first tried alone in a table, then
 * through a loaded model. Clearing is followed as far as the saved document, which is parsed again
 * after each change to show that the list in memory and the one on disk agree.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

struct ExternalCase {
    char const* name;
    char const* application;
    // Empty when the application is known by name alone.
    std::optional<std::string> bundleIdentifier;
    bool external;
};

class ExternalApplicationTest : public testing::TestWithParam<ExternalCase> { };

TEST_P(ExternalApplicationTest, TheApplicationItselfIsNeverExternal)
{
    auto const& row = GetParam();
    EXPECT_EQ(InsertionDiagnostic::isExternalApplication(row.application, row.bundleIdentifier), row.external);
}

// Either sign is enough to count as the application itself: its whole name in any case, or its own
// bundle identifier. So "Mail" with the built-in identifier is not external, nor is "Orvalin" with
// a foreign one. A name that merely starts with the product's, such as "Orvalin Notes", stays
// external.
INSTANTIATE_TEST_SUITE_P(Table, ExternalApplicationTest,
    testing::Values(ExternalCase { "UpperCaseProductName", "ORVALIN", std::nullopt, false },
        ExternalCase { "LowerCaseEngineName", "lumora", std::nullopt, false },
        ExternalCase { "NameOnlyBeginningWithTheProduct", "Orvalin Notes", std::nullopt, true },
        ExternalCase { "OwnIdentifierWhateverTheName", "Mail", builtInBundleIdentifier, false },
        ExternalCase { "ProductNameWithAnotherIdentifier", "Orvalin", "com.example.orvalin", false },
        ExternalCase { "AnotherApplication", "Mail", "com.apple.mail", true }),
    [](auto const& info) { return std::string(info.param.name); });

class InsertionDiagnostics : public test::LibraryModelFixture {
protected:
    // Set up as a member initialiser, which runs once the base fixture is ready, so each test
    // starts with a loaded library.
    std::unique_ptr<LumoraModel> model_ = loadedModel();
};

TEST_F(InsertionDiagnostics, OwnApplicationIsLeftOutOfRecordsAndLists)
{
    // Of the three records one may stay. The second is dropped for its name, in lower case and
    // without an identifier, and the third for its identifier despite an unrelated name.
    model_->library().recordInsertionDiagnostic({ "Mail", "com.apple.mail" }, InsertionDiagnosticResult::unknown);
    model_->library().recordInsertionDiagnostic({ "orvalin", std::nullopt }, InsertionDiagnosticResult::notInserted);
    model_->library().recordInsertionDiagnostic(
        { "Autre", builtInBundleIdentifier }, InsertionDiagnosticResult::unknown);
    ASSERT_EQ(model_->insertion().insertionDiagnostics->size(), 1U);
    EXPECT_EQ(model_->insertion().insertionDiagnostics->front().application.name, "Mail");

    auto const at = startDate();
    std::vector<InsertionDiagnostic> const mixed {
        { UUID::random(), { "Notes", std::nullopt }, at, InsertionDiagnosticResult::confirmedInserted },
        { UUID::random(), { "Lumora", std::nullopt }, at, InsertionDiagnosticResult::unknown },
        { UUID::random(), { "Mail", "com.apple.mail" }, at, InsertionDiagnosticResult::notInserted },
    };
    // The remaining entries keep their order and contents; the middle one goes because "Lumora" is
    // an own name too.
    EXPECT_EQ(InsertionDiagnostic::excludingOwnApplication(mixed), (std::vector { mixed[0], mixed[2] }));
    EXPECT_TRUE(InsertionDiagnostic::excludingOwnApplication({}).empty());
}

TEST_F(InsertionDiagnostics, ClearingSavesAndTellsEvenWhenAlreadyEmpty)
{
    model_->library().recordInsertionDiagnostic({ "Mail", "com.apple.mail" }, InsertionDiagnosticResult::unknown);
    // Makes sure the record reached the disk first. Otherwise the empty array found after clearing
    // would not show that clearing saves.
    ASSERT_FALSE(nlohmann::json::parse(readDocument())["insertionDiagnostics"].empty());

    model_->insertion().clearInsertionTests();
    EXPECT_TRUE(model_->insertion().insertionDiagnostics->empty());
    EXPECT_TRUE(nlohmann::json::parse(readDocument())["insertionDiagnostics"].empty());
    EXPECT_EQ(*model_->operationMessage, message("diagnostics.toast.insertionTestsCleared"));

    // The message and the file are both removed, so if they come back, the second clearing must
    // have produced them although there was nothing left to clear.
    model_->operationMessage = std::nullopt;
    std::filesystem::remove(documentPath());
    model_->insertion().clearInsertionTests();
    EXPECT_TRUE(std::filesystem::exists(documentPath())) << "saved again";
    EXPECT_EQ(*model_->operationMessage, message("diagnostics.toast.insertionTestsCleared"));
}

} // namespace
} // namespace lumora
