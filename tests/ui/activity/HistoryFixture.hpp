/*
 * Gives the activity tests a real LumoraModel over a library in the base fixture's folder, and a
 * way to draw views against it. The constructor sets the language, builds the model and loads the
 * library; show then creates the graph that inspectors read. Tests check effects through the
 * model, pasteboard_ or savedHistory.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"

namespace lumora::test {

// A model over a library in a temporary folder, its pasteboard, and a page of the activity section in French, dated
// in Paris, on the model's clock.
class HistoryFixture : public LibraryModelFixture {
protected:
    HistoryFixture()
    {
        LanguageOverrideBox::shared().setStored("fr");
        auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        LumoraModel::Services services { defaults_, executor_, trustProvider_ };
        // The model receives a pointer, so pasteboard_ is declared before model_ and outlives it.
        services.pasteboard = &pasteboard_;
        model_ = std::make_unique<LumoraModel>(services, store, nullptr, LocalUsageStore(defaults_), audio_);
        model_->library().loadLibrary();
        // The empty deleter leaves model_ as the sole owner; shared_ must not be used once model_
        // is reset.
        shared_ = std::shared_ptr<LumoraModel>(model_.get(), [](LumoraModel*) {});
    }
    ~HistoryFixture() override
    {
        // The graph goes first because its views refer to the model.
        graph_.reset();
        model_.reset();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    // Builds the entry without adding it to the library; the caller does that.
    static Transcript entry(std::string text, Date date = startDate(),
        std::optional<FocusedApplication> application = FocusedApplication { "Notes", "com.example.notes" })
    {
        Transcript transcript;
        transcript.id = UUID::random();
        transcript.date = date;
        transcript.text = std::move(text);
        transcript.insertionResult = "pasted";
        transcript.targetApplication = std::move(application);
        return transcript;
    }

    // Shows `view` with the model and the defaults in its environment.
    ui::Inspector show(ui::View view, ui::Size size = { 1000, 800 })
    {
        // Replaces any earlier graph, so inspectors made from that one must no longer be used.
        graph_ = std::make_unique<ui::ViewGraph>(std::move(view).environmentObject(shared_).environment(
            ui::env::userDefaults, static_cast<UserDefaults*>(&defaults_)));
        size_ = size;
        return ui::Inspector(*graph_, size_);
    }
    ui::Inspector inspect() { return ui::Inspector(*graph_, size_); }

    // Reads the written document rather than the model, so it shows what was really saved.
    nlohmann::json savedHistory() const { return nlohmann::json::parse(readDocument())["history"]; }

    appkit::Pasteboard pasteboard_;
    std::unique_ptr<LumoraModel> model_;
    std::shared_ptr<LumoraModel> shared_;
    std::unique_ptr<ui::ViewGraph> graph_;
    ui::Size size_;
};

} // namespace lumora::test
