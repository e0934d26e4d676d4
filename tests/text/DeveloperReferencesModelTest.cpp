/*
 * Runs developer references through a whole LumoraModel instead of a bare snapshot. The fixture
 * writes a snapshot file, points the dictation state at it and turns on developer mode, developer
 * context and cloud consent. Calls on the dictation state then read that file against a manual
 * clock, returning resolved text, hints or a cloud copy, and ambiguities surface in
 * commandMessage. The tests turn switches off or shift the snapshot's date to see what still gets
 * through.
 */
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/text/DateFormats.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "text/DeveloperCloudContext.hpp"

namespace lumora {
namespace {

class DeveloperReferencesModel : public ::testing::Test {
protected:
    // Starts with all switches on and a fresh snapshot, so a test only has to disturb what it
    // examines. In the file list app.ts occurs in two folders and is ambiguous, while main.ts
    // occurs once and resolves.
    DeveloperReferencesModel()
    {
        model_->dictation().developerContextFile = file_;
        model_->library().developerMode = true;
        model_->dictation().developerContextEnabled = true;
        model_->dictation().developerCloudContextConsent = true;
        writeSnapshot(clock_.now(), { "src/app.ts", "lib/app.ts", "src/main.ts" });
    }

    // Replaces the file's content. The selection is written each time so that the cloud copy test
    // has something to find missing.
    void writeSnapshot(Date createdAt, std::vector<std::string> openFiles)
    {
        nlohmann::json const document { { "openFiles", openFiles }, { "symbols", nlohmann::json::array() },
            { "diagnostics", nlohmann::json::array() }, { "createdAt", text::formatISO8601(createdAt) },
            { "selection", "ne part jamais" } };
        std::ofstream(file_) << document.dump();
    }

    // Declaration order matters from here on: file_ needs folder_, executor_ needs clock_, and
    // model_ is built from defaults_ and executor_. Being last, the model is also destroyed first,
    // before the objects it was given.
    test::TemporaryFolder folder_;
    std::filesystem::path const file_ = folder_ / "current.json";
    ManualClock clock_ { std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 1 } + std::chrono::hours { 10 } };
    MainExecutor executor_ { clock_ };
    InMemoryUserDefaults defaults_;
    std::unique_ptr<LumoraModel> model_
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults_, executor_, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults_), nullptr);
};

// One instruction can mix outcomes: main.ts is replaced, while both mentions of app.ts stay as
// spoken and yield a single entry in the message.
TEST_F(DeveloperReferencesModel, ResolvesAndReportsAmbiguities)
{
    EXPECT_EQ(model_->dictation().resolveDeveloperReferences("compare at main.ts et at app.ts et at app.ts"),
        "compare @src/main.ts et at app.ts et at app.ts");
    EXPECT_EQ(*model_->dictation().commandMessage,
        std::optional<std::string>(
            "Référence ambiguë : @app.ts: lib/app.ts, src/app.ts. Précisez le chemin ou le symbole."));

    // The next call must see this new content, so a snapshot held over from the first call would
    // fail the test. Its two ambiguities are joined by a semicolon in one message.
    writeSnapshot(clock_.now(), { "a/x.ts", "b/x.ts", "a/y.ts", "b/y.ts" });
    model_->dictation().resolveDeveloperReferences("at x.ts at y.ts");
    EXPECT_EQ(*model_->dictation().commandMessage,
        std::optional<std::string>("Référence ambiguë : @x.ts: a/x.ts, b/x.ts ; @y.ts: a/y.ts, b/y.ts. Précisez le "
                                   "chemin ou le symbole."));
}

TEST_F(DeveloperReferencesModel, UnchangedAndSilentWithoutEverySwitchOrAFreshSnapshot)
{
    struct Case {
        char const* name;
        // The switch the case turns off, none for a fresh model with every switch on.
        std::function<ui::Published<bool>&(LumoraModel&)> switchOff;
        // Subtracted from the clock to date the snapshot, so -5 places createdAt five seconds in
        // the future.
        std::chrono::seconds age;
    };
    std::vector<Case> const cases {
        { "developer mode off", [](LumoraModel & model) -> auto& { return model.library().developerMode;
}
, std::chrono::seconds(0)
} // namespace
, { "developer context off", [](LumoraModel& model) -> auto& { return model.dictation().developerContextEnabled;
} // namespace lumora
, std::chrono::seconds(0)
}
, { "no cloud consent", [](LumoraModel& model) -> auto& { return model.dictation().developerCloudContextConsent;
}
, std::chrono::seconds(0)
}
, { "301 s old", nullptr, std::chrono::seconds(301) }, { "from the future", nullptr, std::chrono::seconds(-5) },
}
;
for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one model, so the switches are turned back on each round; otherwise one row's
    // disabled switch would hide the effect of the next.
    model_->library().developerMode = true;
    model_->dictation().developerContextEnabled = true;
    model_->dictation().developerCloudContextConsent = true;
    // The rows about age carry a null function and keep all switches on, leaving the date as the
    // sole reason for silence.
    if (c.switchOff) {
        c.switchOff(*model_) = false;
    }
    writeSnapshot(clock_.now() - c.age, { "src/main.ts" });
    // Cleared so that the check below sees what this call does, not a message left from before.
    model_->dictation().commandMessage = std::nullopt;
    EXPECT_EQ(model_->dictation().resolveDeveloperReferences("ouvre at main.ts"), "ouvre at main.ts");
    EXPECT_FALSE(model_->dictation().commandMessage->has_value());
}
}

// Consent governs the cloud copy but not the hints. The copy keeps all three open files, while the
// hints merge the two app.ts entries and come down to two names.
TEST_F(DeveloperReferencesModel, CloudCopyOnlyWithConsent)
{
    auto const copy = model_->dictation().developerCloudContext();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->openFiles.size(), 3u);
    EXPECT_FALSE(nlohmann::json(*copy).contains("selection"));
    EXPECT_EQ(model_->dictation().developerSpeechHints(), (std::vector<std::string> { "app.ts", "main.ts" }));

    // Developer mode and developer context stay on, so the missing copy is due to consent alone.
    model_->dictation().developerCloudContextConsent = false;
    EXPECT_FALSE(model_->dictation().developerCloudContext());
    EXPECT_FALSE(model_->dictation().developerSpeechHints().empty()) << "hints stay local and need no consent";
}

} // namespace
} // namespace lumora
