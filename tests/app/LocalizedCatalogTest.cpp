/*
 * Follows an interface text from the catalog file to the finished string: finding and parsing the
 * file, choosing the language, and filling in placeholders. Lookup and parsing are tested on data
 * held in the code, the store on files in a temporary folder, and the last test on the catalog in
 * the source tree. The language tests pass in their own environment function, but the language
 * override is shared by the whole process, so the test that sets it must also clear it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app/LocalizedCatalogStore.hpp"
#include "app/WritingStyle.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {
namespace {

// One key with several languages, one without English and one without French, which makes each
// step of the fallback reachable.
LocalizedCatalog::Entries const sampleEntries {
    { "greeting", { { "fr", "Bonjour" }, { "en", "Hello" }, { "pt", "Olá" } } },
    { "only.french", { { "fr", "Seulement" } } },
    { "only.english", { { "en", "Only" } } },
};

struct LookupCase {
    char const* name;
    char const* key;
    char const* language;
    char const* expected;
};

class CatalogLookup : public testing::TestWithParam<LookupCase> { };

TEST_P(CatalogLookup, FindsLanguageThenEnglishThenKey)
{
    auto const& c = GetParam();
    EXPECT_EQ(LocalizedCatalog::text(c.key, c.language, sampleEntries), c.expected);
}

// Only the language part counts, in either case and with either separator: "FR_CA" becomes "fr".
// Leading separators are skipped, so "-_fr" is French too, while "--" leaves no language and falls
// to English. "de" has no greeting and gets "Hello"; for "only.french" there is no English either,
// so the key itself comes back.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogLookup,
    testing::Values(LookupCase { "plain", "greeting", "fr", "Bonjour" },
        LookupCase { "regionHyphen", "greeting", "fr-CA", "Bonjour" },
        LookupCase { "regionUnderscoreCapitals", "greeting", "FR_CA", "Bonjour" },
        LookupCase { "brazilianUnderscore", "greeting", "pt_BR", "Olá" },
        LookupCase { "leadingSeparators", "greeting", "-_fr", "Bonjour" },
        LookupCase { "fallsBackToEnglish", "greeting", "de", "Hello" },
        LookupCase { "noEnglishGivesKey", "only.french", "de", "only.french" },
        LookupCase { "englishOnly", "only.english", "fr", "Only" },
        LookupCase { "unknownKey", "missing.key", "fr", "missing.key" },
        LookupCase { "separatorsOnly", "greeting", "--", "Hello" }),
    [](auto const& info) { return info.param.name; });

TEST(LocalizedCatalog, EmptyEntriesGiveTheKey) { EXPECT_EQ(LocalizedCatalog::text("greeting", "fr", {}), "greeting"); }

TEST(LocalizedCatalog, RejectsDocumentsOfAnotherShape)
{
    // An empty "keys" object is refused like a malformed one, and so is a single entry of the
    // wrong type, such as a number in place of a text.
    for (auto const* bytes : { "not json", "[]", "{}", R"({"keys": []})", R"({"keys": {}})",
             R"({"keys": {"a": "text"}})", R"({"keys": {"a": {"fr": 3}}})" }) {
        EXPECT_FALSE(LocalizedCatalog::parse(bytes).has_value()) << bytes;
    }
    // Members other than "keys" are ignored, here "version".
    auto const entries = LocalizedCatalog::parse(R"({"version": 2, "keys": {"a": {"fr": "A"}}})");
    ASSERT_TRUE(entries);
    EXPECT_EQ(LocalizedCatalog::text("a", "fr", *entries), "A");
}

// Creates the parent folders first, since opening a stream does not. The temporary stream is
// closed at the end of its statement, so the file is complete when the function returns.
void write(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(LocalizedCatalogStore, TakesTheFirstUsableCandidate)
{
    test::TemporaryFolder folder;
    // Three kinds of unusable candidate come before the good one: a file that does not exist, one
    // with no keys and one that is not JSON. The fourth folder is also valid and shows that the
    // search stops at the third.
    write(folder / "a/i18n-keys.json", R"({"keys": {}})");
    write(folder / "b/i18n-keys.json", "{ damaged");
    write(folder / "c/i18n-keys.json", R"({"keys": {"k": {"fr": "troisième"}}})");
    write(folder / "d/i18n-keys.json", R"({"keys": {"k": {"fr": "quatrième"}}})");
    auto const entries
        = LocalizedCatalogStore::loadFirst({ folder / "missing/i18n-keys.json", folder / "a/i18n-keys.json",
            folder / "b/i18n-keys.json", folder / "c/i18n-keys.json", folder / "d/i18n-keys.json" });
    EXPECT_EQ(LocalizedCatalog::text("k", "fr", entries), "troisième");
    // With no usable candidate the result is an empty catalog and not an error; lookups in it give
    // back the key.
    EXPECT_TRUE(LocalizedCatalogStore::loadFirst({ folder / "missing/i18n-keys.json" }).empty());
}

TEST(LocalizedCatalogStore, SearchesBesideTheExecutableThenTheShareFolder)
{
    auto const files = LocalizedCatalogStore::candidateFiles(std::filesystem::path("/opt/lumora/bin"));
    // Only the first four places and their order are fixed; more may follow them.
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(files[0], "/opt/lumora/bin/i18n-keys.json");
    EXPECT_EQ(files[1], "/opt/lumora/bin/resources/i18n-keys.json");
    EXPECT_EQ(files[2], "/opt/lumora/resources/i18n-keys.json");
    EXPECT_EQ(files[3], "/opt/lumora/share/lumora/i18n-keys.json");
}

TEST(LocalizedCatalogStore, FindsTheSourceTreeCatalogWhateverTheWorkingFolder)
{
    std::error_code error;
    // On Linux this link names the running executable, so the result does not depend on the
    // working folder. The overload with an error code returns an empty path on failure instead of
    // throwing.
    auto const executableFolder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    auto const files = LocalizedCatalogStore::candidateFiles(executableFolder);
    // Paths are compared by their text, so any "." or ".." must be resolved before the search.
    auto const shipped = (test::sourceTree() / "resources/i18n-keys.json").lexically_normal();
    EXPECT_NE(std::find(files.begin(), files.end(), shipped), files.end()) << shipped;
}

// Eight threads ask for the catalog at once. The loader may run only one time, and every thread
// must still receive the full catalog, not one that is partly loaded.
TEST(LocalizedCatalogStore, ConcurrentFirstLookupsLoadOnce)
{
    std::atomic<int> loads = 0;
    LocalizedCatalogStore store([&] {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // widen the race window
        return sampleEntries;
    });
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&] { EXPECT_EQ(store.catalog().size(), sampleEntries.size()); });
    }
    // All threads must have ended before the count is read, or a late second load could be missed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(loads, 1);
}

TEST(LocalizedText, FillsPlaceholdersInOrderAndByPosition)
{
    EXPECT_EQ(formatCatalogText("%@ et %@", { "un", "deux" }), "un et deux");
    // A number before "$" selects the value, counted from 1, so "%2$@" takes "deux". "%%" below
    // gives a single percent sign, and a placeholder without a value becomes empty text.
    EXPECT_EQ(formatCatalogText("%2$@ avant %1$@", { "un", "deux" }), "deux avant un");
    EXPECT_EQ(formatCatalogText("100 %% de %@", { "x" }), "100 % de x");
    EXPECT_EQ(formatCatalogText("sans valeur %@", {}), "sans valeur ");
    // A key with no text comes back as itself.
    EXPECT_EQ(localizedText("no.such.key.anywhere", "fr", { "x" }), "no.such.key.anywhere");
}

struct LocaleCase {
    char const* name;
    std::map<std::string, std::string> environment;
    char const* expected;
};

class InterfaceLanguage : public testing::TestWithParam<LocaleCase> { };

TEST_P(InterfaceLanguage, FollowsTheLocaleOfMessages)
{
    auto const& c = GetParam();
    // Stands in for the process environment, so the cases need not change real variables; a name
    // not in the map counts as unset.
    auto const environment = [&](std::string_view name) -> std::optional<std::string> {
        auto const found = c.environment.find(std::string(name));
        return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(uiLanguageCode(environment), c.expected);
}

// "C" and "POSIX" name no language and give French, as does having no locale at all. LC_ALL takes
// precedence over LANG: "POSIX" wins over "en_US.UTF-8".
INSTANTIATE_TEST_SUITE_P(Cases, InterfaceLanguage,
    testing::Values(LocaleCase { "english", { { "LANG", "en_US.UTF-8" } }, "en" },
        LocaleCase { "german", { { "LANG", "de_CH.UTF-8" } }, "de" },
        LocaleCase { "cLocaleIsFrench", { { "LANG", "C.UTF-8" } }, "fr" },
        LocaleCase { "posixLocaleIsFrench", { { "LANG", "en_US.UTF-8" }, { "LC_ALL", "POSIX" } }, "fr" },
        LocaleCase { "noLocaleIsFrench", {}, "fr" }),
    [](auto const& info) { return info.param.name; });

TEST(InterfaceLanguage, OverrideWinsOverTheCLocale)
{
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(uiLanguageCode([](std::string_view) { return std::optional<std::string>("C"); }), "en");
    // Left in place, the override would also answer for the locale cases above when they run in
    // the same process.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(LocalizedCatalog, ShippedCatalogHoldsTheKeysTheCodeUses)
{
    auto const path = test::sourceTree() / "resources/i18n-keys.json";
    auto const entries = LocalizedCatalogStore::loadFirst({ path });
    ASSERT_FALSE(entries.empty());
    std::vector<std::string> keys { "styles.description.enthusiastic", "settings.autoTone.messaging" };
    // The title keys come from the list of sections, so a newly added section is covered without
    // touching this test.
    for (auto section : allSections()) {
        keys.push_back(titleKey(section));
    }
    for (auto const& key : keys) {
        // A failed lookup returns the key, so a different result means that the catalog holds a
        // text for it.
        EXPECT_NE(LocalizedCatalog::text(key, "fr", entries), key) << key;
    }
    EXPECT_NE(description(WritingStyle::enthusiastic, "fr"), "styles.description.enthusiastic");
}

} // namespace
} // namespace lumora
