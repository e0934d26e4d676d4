#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "dictation/DictationState.hpp"
#include "insertion/ActivationWait.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora::test {

// A model over a loaded library whose insertions reach a simulated desktop: the editor in front with an empty
// field, the user's earlier copy "avant" on the pasteboard, Accessibility trusted.
class InsertionModelFixture : public LibraryModelFixture {
protected:
    InsertionModelFixture()
    {
        trustProvider_ = [this] { return desk.fields.isProcessTrusted(); };
        LumoraModel::Services services { defaults_, executor_, trustProvider_ };
        services.pasteboard = &desk.pasteboard;
        auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        model = std::make_unique<LumoraModel>(services, store, nullptr, LocalUsageStore(defaults_), audio_);
        model->library().loadLibrary();
        model->insertion().insertionDesktop
            = std::make_shared<InsertionDesktop>(InsertionDesktop { desk.access(), desk.inserter });
        model->applicationTracker = &tracker;
        tracker.start();
        desk.userCopies("avant");
        executor_.runUntilIdle();
    }

    FocusedApplication editorApplication() const { return { "Éditeur", "com.example.editor" }; }

    // Captures the focused field as a dictation start does, aimed at the editor.
    void captureField(std::string text = {})
    {
        auto& state = desk.fields.state(desk.field);
        state.value = text;
        state.selection = { std::int64_t(text.size()), 0 };
        model->insertion().focusedTextTarget = FocusedTextTarget::captureFocusedField(desk.access());
        ASSERT_TRUE(model->insertion().focusedTextTarget);
        model->dictation().targetApplication = editorApplication();
    }

    // Brings another application to the front, as the user would.
    void switchTo(std::shared_ptr<appkit::SimulatedApplication> const& application)
    {
        desk.workspace.activate(application);
        executor_.runUntilIdle();
    }

    // Runs an insertion to its outcome, moving the manual clock while it waits for an application to come forward.
    std::optional<TextInsertionResult> insertTranscript(bool reportSuccess)
    {
        std::optional<std::optional<TextInsertionResult>> outcome;
        model->insertion().insertTranscriptIntoTarget(reportSuccess, [&outcome](auto result) { outcome = result; });
        while (!outcome && model->insertion().insertionWait().isPending()) {
            executor_.advance(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(outcome.has_value()) << "the insertion never ended";
        return outcome.value_or(std::nullopt);
    }

    std::vector<LocalUsageEvent> events() const { return model->usageStore.loadEvents(); }

    InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
    std::unique_ptr<LumoraModel> model;
};

} // namespace lumora::test
