/*
 * Checks what goes into the list of hints given to a recogniser, in which order, and where the
 * list ends. The fixture fills the sources together: dictionary, starred words, team entries,
 * focused field and developer snapshot. The tests then vary one source or the provider and compare
 * what `speechHints` returns. Snapshot ages are measured on a manual clock, so no test depends on
 * real time.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/text/DateFormats.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Provider = ASRRoutingDecision::Provider;
using HintList = std::vector<std::string>;

class SpeechHintsModel : public testing::Test {
protected:
    // The dictionary is out of order on purpose, so that sorting shows in the result. With French
    // spoken, "Orvalin" (fr) and "Kanban" (auto) pass and "Sprint" (en) is dropped. The developer
    // file is only named here; it exists once a test calls `writeSnapshot`.
    SpeechHintsModel()
    {
        model->library().languageMode = LanguageMode::french;
        model->library().dictionaryWords = HintList { "b", "A", "c" };
        model->library().starredDictionaryWords = std::set<std::string> { "c" };
        model->account().teamDictionaryEntries
            = std::vector<TeamDictionaryEntry> { { UUID::random(), "Orvalin", {}, "fr" },
                  { UUID::random(), "Sprint", {}, "en" }, { UUID::random(), "Kanban", {}, "auto" } };
        FocusedTextContext field;
        field.prefix = "Bonjour Marcelline, ";
        model->dictation().focusedTextContext = field;
        model->library().contextAwarenessEnabled = true;
        model->dictation().developerContextFile = folder.path() / "current.json";
        model->library().developerMode = true;
        model->dictation().developerContextEnabled = true;
    }

    // Dates the snapshot `age` before the manual clock's present. The temporary stream closes at
    // the end of its statement, so the file is complete before hints are read.
    void writeSnapshot(std::chrono::seconds age, HintList openFiles)
    {
        nlohmann::json const document { { "openFiles", openFiles }, { "symbols", nlohmann::json::array() },
            { "diagnostics", nlohmann::json::array() }, { "createdAt", text::formatISO8601(clock.now() - age) } };
        std::ofstream(*model->dictation().developerContextFile) << document.dump();
    }

    HintList hints(Provider provider) { return model->dictation().speechHints({ provider, false }); }

    // The model is declared last and so destroyed first, while the executor, clock and defaults it
    // was given still exist.
    test::TemporaryFolder folder;
    ManualClock clock { std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 1 } + 10h };
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, main, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
};

bool containsHint(HintList const& list, std::string const& hint)
{
    return std::find(list.begin(), list.end(), hint) != list.end();
}

TEST_F(SpeechHintsModel, StarredDictionaryFirstThenTheSpokenLanguagesWorkspaceTerms)
{
    EXPECT_EQ(hints(Provider::cloudStreaming), (HintList { "c", "A", "b", "Orvalin", "Kanban" }));
}

TEST_F(SpeechHintsModel, FieldWordsOnlyForTheSystemRecogniser)
{
    for (auto const provider : { Provider::localParakeet, Provider::localWhisper, Provider::cloudStreaming }) {
        EXPECT_FALSE(containsHint(hints(provider), "Marcelline")) << rawValue(provider);
    }
    EXPECT_TRUE(containsHint(hints(Provider::appleSpeech), "Marcelline"));
    model->library().contextAwarenessEnabled = false;
    EXPECT_FALSE(containsHint(hints(Provider::appleSpeech), "Marcelline"));
}

TEST_F(SpeechHintsModel, FreshDeveloperTermsFollowWithoutRepeatsAndStaleOnesAddNothing)
{
    // "src/c" shortens to "c", which the dictionary already supplied, so only "parser.ts" is
    // added.
    writeSnapshot(10s, { "src/parser.ts", "src/c" });
    EXPECT_EQ(hints(Provider::cloudStreaming), (HintList { "c", "A", "b", "Orvalin", "Kanban", "parser.ts" }));

    writeSnapshot(301s, { "src/parser.ts" });
    EXPECT_EQ(hints(Provider::cloudStreaming), (HintList { "c", "A", "b", "Orvalin", "Kanban" }));
}

TEST_F(SpeechHintsModel, DeveloperTermsStopTheListAtAHundred)
{
    HintList words;
    HintList files;
    // 70 words and 70 files make 140 candidates for 100 places, so 30 files fit. Counting from 100
    // keeps three digits, which makes alphabetical and numeric order agree. The fixture's starred
    // "c" is no longer in the dictionary and takes no place, hence the first file at index 70.
    for (int i = 0; i < 70; ++i) {
        words.push_back("mot" + std::to_string(100 + i));
        files.push_back("src/file" + std::to_string(100 + i) + ".ts");
    }
    model->library().dictionaryWords = words;
    model->account().teamDictionaryEntries = std::vector<TeamDictionaryEntry> {};
    writeSnapshot(10s, files);
    auto const list = hints(Provider::cloudStreaming);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[70], "file100.ts");
}

} // namespace
} // namespace lumora
