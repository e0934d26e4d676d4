#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// A model over a real library store and dictation-audio store in a temporary folder.
class LibraryModelFixture : public ::testing::Test {
protected:
    static Date startDate()
    {
        return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } + std::chrono::hours { 9 };
    }

    std::unique_ptr<LumoraModel> makeModel(bool withStore = true, std::shared_ptr<MeetingStore> meetingStore = nullptr)
    {
        std::shared_ptr<LocalLibraryStore> store;
        if (withStore) {
            store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        }
        return std::make_unique<LumoraModel>(LumoraModel::Services { defaults_, executor_, trustProvider_ }, store,
            std::move(meetingStore), LocalUsageStore(defaults_), audio_);
    }

    // A model whose (absent) library has been loaded: a fresh, empty library on disk.
    std::unique_ptr<LumoraModel> loadedModel()
    {
        auto model = makeModel();
        model->library().loadLibrary();
        return model;
    }

    std::filesystem::path documentPath() const { return folder_ / "Lumora" / "library.json"; }

    void writeDocument(std::string const& bytes)
    {
        std::filesystem::create_directories(folder_ / "Lumora");
        std::ofstream(documentPath(), std::ios::binary) << bytes;
    }

    std::string readDocument() const
    {
        auto const bytes = files::readFile(documentPath());
        return { bytes.begin(), bytes.end() };
    }

    // A retained recording as the audio store keeps it.
    std::filesystem::path retainedAudio(UUID const& id)
    {
        auto const folder = audio_->directory();
        std::filesystem::create_directories(folder);
        auto const path = folder / (id.uuidString() + ".wav");
        std::ofstream(path) << "RIFF";
        return path;
    }

    // The audio of a dictation in progress.
    void recordPendingAudio()
    {
        ASSERT_TRUE(audio_->beginRecording());
        std::vector<std::uint8_t> const samples(3200, 1);
        audio_->append(samples);
    }

    // The catalog text of a library message, as the model builds it.
    static std::string message(
        std::string_view key, std::vector<std::pair<std::string_view, std::string>> const& values = {})
    {
        auto text = LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
        for (auto const& [name, value] : values) {
            text = library::replacingPlaceholder(text, name, value);
        }
        return text;
    }

    TemporaryFolder folder_;
    // Before the executor: work still queued when it goes can hold views whose app storage watches these defaults.
    InMemoryUserDefaults defaults_;
    ManualClock clock_ { startDate() };
    MainExecutor executor_ { clock_ };
    std::shared_ptr<DictationAudioStore> audio_ = std::make_shared<DictationAudioStore>(folder_ / "Lumora");
    std::function<bool()> trustProvider_ = [] { return false; };
};

} // namespace lumora::test
