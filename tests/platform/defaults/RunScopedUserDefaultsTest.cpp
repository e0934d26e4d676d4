/*
 * Checks that values given for one run cover the saved ones without ever being written to the
 * file. The test saves a store, wraps a fresh load of it with two run keys, changes run and saved
 * keys through the wrapper, then loads the file once more. Each store is closed by its scope
 * before the next load of the same path.
 */
#include "platform/defaults/RunScopedUserDefaults.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/files/Files.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::TemporaryFolder;

TEST(RunScopedUserDefaults, RunKeysReadTheirRunValueAndChangesToThemNeverReachTheSavedFile)
{
    TemporaryFolder folder;
    auto const path = folder / "defaults.json";
    {
        auto saved = FileUserDefaults::load(path);
        saved->set("lumora.backend-url", "https://saved.example");
        saved->set("lumora.theme", "dark");
    }
    {
        // One run key hides a saved value and the other has no saved counterpart, so the final
        // load can show both that the old value is untouched and that no new key appeared.
        RunScopedUserDefaults defaults(FileUserDefaults::load(path),
            { { "lumora.backend-url", "https://run.example" }, { "lumora.supabase-url", "https://auth.run.example" } });
        std::vector<std::string> heard;
        defaults.addObserver([&](std::string const& key) { heard.push_back(key); });
        EXPECT_EQ(defaults.stringForKey("lumora.backend-url"), "https://run.example");
        EXPECT_EQ(defaults.stringForKey("lumora.theme"), "dark");

        defaults.set("lumora.backend-url", "https://changed.example"); // what the start-up writes back
        defaults.remove("lumora.supabase-url");
        defaults.set("lumora.theme", "light");
        EXPECT_EQ(defaults.stringForKey("lumora.backend-url"), "https://changed.example");
        EXPECT_EQ(defaults.stringForKey("lumora.supabase-url"), std::nullopt); // removed for the run, not saved
        // Observers hear of run keys and saved keys alike, once per change and in the order of the
        // changes.
        EXPECT_EQ(heard, (std::vector<std::string> { "lumora.backend-url", "lumora.supabase-url", "lumora.theme" }));
    }
    auto saved = FileUserDefaults::load(path);
    EXPECT_EQ(saved->stringForKey("lumora.backend-url"), "https://saved.example");
    EXPECT_FALSE(saved->isPresent("lumora.supabase-url"));
    EXPECT_EQ(saved->stringForKey("lumora.theme"), "light");
}

} // namespace
} // namespace lumora
