/*
 * Checks how bundle information is loaded from JSON and read back by key. A BundleInfo is obtained
 * in three ways: loadDefault for the shipped file, load for files written into a temporary folder,
 * and the constructor for a dictionary given in code. Failed loads are told apart by the kind and
 * path that BundleError carries, and typed reads by the optionals they return.
 */
#include "platform/bundle/BundleInfo.hpp"
#include "platform/bundle/BundleError.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(BundleInfo, ShippedInformationFileLoads)
{
    auto const info = BundleInfo::loadDefault();
    EXPECT_EQ(info.identifier(), "com.orvalin.desktop");
    EXPECT_FALSE(info.shortVersion().empty());
    EXPECT_FALSE(info.buildVersion().empty());
    EXPECT_TRUE(info.stringArrayForKey("BackendAllowedHosts").has_value());
    // The shipped file must give no text under this key; a string stored there would fail the
    // test.
    EXPECT_EQ(info.stringForKey("ASRModelPublicKey"), std::nullopt);
}

TEST(BundleInfo, LoadReportsWhatIsWrong)
{
    test::TemporaryFolder folder;
    struct Case {
        char const* name;
        std::optional<std::string> content; // nothing: no file at all
        BundleError::Kind kind;
    };
    // "{" does not parse at all, while "[]" is valid JSON of the wrong type; both count as
    // malformed, as do a missing and a numeric identifier.
    Case const cases[] = {
        { "missing file", std::nullopt, BundleError::Kind::notFound },
        { "not JSON", "{", BundleError::Kind::malformed },
        { "not an object", "[]", BundleError::Kind::malformed },
        { "no identifier", R"({"BundleShortVersion": "1", "BundleVersion": "1"})", BundleError::Kind::malformed },
        { "identifier not a text", R"({"BundleIdentifier": 3, "BundleShortVersion": "1", "BundleVersion": "1"})",
            BundleError::Kind::malformed },
    };
    for (auto const& c : cases) {
        auto const path = folder / (std::string(c.name) + ".json");
        if (c.content) {
            // The unnamed stream closes at the end of this statement, so the content is on disk
            // before load reads it.
            std::ofstream(path) << *c.content;
        }
        try {
            BundleInfo::load(path);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (BundleError const& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.where(), path.string()) << c.name;
        }
    }
    // Something exists at this path but it is not a file, so the expected kind is unreadable and
    // not notFound.
    fs::create_directory(folder / "Info.json");
    try {
        BundleInfo::load(folder / "Info.json");
        ADD_FAILURE() << "loaded a folder";
    } catch (BundleError const& error) {
        EXPECT_EQ(error.kind(), BundleError::Kind::unreadable);
    }
}

TEST(BundleInfo, TypedReadsOfTheInformationDictionary)
{
    BundleInfo const info("com.example.test", "2.0", "7",
        { { "BackendAllowedHosts", { "api.example.test", "eu.example.test" } }, { "Mixed", { "a", 1 } },
            { "Count", 3 } });

    EXPECT_EQ(info.stringArrayForKey("BackendAllowedHosts"),
        (std::vector<std::string> { "api.example.test", "eu.example.test" }));
    // One element that is not a text voids the whole array; the read does not return just "a".
    EXPECT_EQ(info.stringArrayForKey("Mixed"), std::nullopt);
    EXPECT_EQ(info.stringForKey("Count"), std::nullopt);
    EXPECT_EQ(info.stringForKey("Missing"), std::nullopt);
    // The identifier was given as a constructor argument and not in the dictionary, yet it must be
    // readable through its key.
    EXPECT_EQ(info.stringForKey(BundleInfo::identifierKey), "com.example.test");
}

} // namespace
} // namespace lumora
