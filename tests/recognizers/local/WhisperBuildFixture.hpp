#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpClient.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeBackend.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/WhisperManifestSigner.hpp"

namespace lumora::test {

// A loopback backend serving a signed Whisper manifest for the fake runtime and a model file (the runtime's script),
// and a manager installing from it into a temporary root.
class WhisperBuildFixture : public ::testing::Test {
protected:
    WhisperBuildFixture()
    {
        std::filesystem::copy_file(LUMORA_FAKE_WHISPER_RUNTIME, runtimeFile);
        writeModel({});
        backend.serveASRArtifact("runtime", runtimeFile);
        backend.serveASRArtifact("model", modelFile);
        backend.start();
        manager = makeManager();
    }

    // The model file: the fake runtime's script.
    void writeModel(std::vector<std::string> const& directives)
    {
        std::ofstream out(modelFile, std::ios::trunc);
        out << "# script\n"; // never empty: a manifest's sizes start at 1
        for (auto const& line : directives) {
            out << line << "\n";
        }
    }

    static nlohmann::json artifact(std::string url, std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return { { "url", std::move(url) }, { "sha256", crypto::Sha256::hexDigest(bytes) },
            { "size", static_cast<std::int64_t>(bytes.size()) } };
    }

    // A valid manifest of the files as they are now.
    nlohmann::json manifest(std::string variant = "balanced") const
    {
        return { { "version", 1 }, { "model_id", "whisper.cpp-1.9.1-ggml-small" }, { "variant", std::move(variant) },
            { "locales", { "fr", "en" } }, { "runtime", artifact(backend.asrArtifactURL("runtime"), runtimeFile) },
            { "model", artifact(backend.asrArtifactURL("model"), modelFile) } };
    }

    void publish(nlohmann::json const& body) { backend.setASRManifest(signer.envelope(body)); }

    std::shared_ptr<LocalWhisperModelManager> makeManager()
    {
        LocalWhisperModelManager::Providers providers {
            [this] { return std::optional(signer.publicKey()); },
            [this] { return backendURL; },
            [this] { return teamID; },
        };
        return std::make_shared<LocalWhisperModelManager>(
            root, net::HttpClient::create(backend.server().clientConfiguration()), std::move(providers), main, pool);
    }

    // Installs through the main actor, driven here while the install runs on the pool, for as long as a loaded
    // machine takes: syncWait gives up after a few seconds without news and would leave the install running on a
    // fixture that is gone.
    LocalWhisperModelManager::Installation install(
        std::string locale = "fr-FR", LocalWhisperModelVariant variant = LocalWhisperModelVariant::balanced)
    {
        auto const outcome = std::make_shared<InstallOutcome>();
        auto const running = spawn(main, settle(manager->install(std::move(locale), variant), outcome));
        while (!outcome->done) {
            main.runUntilIdle();
            if (!outcome->done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (outcome->failure) {
            std::rethrow_exception(outcome->failure);
        }
        return std::move(*outcome->installed);
    }

    std::vector<std::string> rootEntries() const
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(root)) {
            for (auto const& entry : std::filesystem::directory_iterator(root)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // What an install ended with; written and read on the main actor.
    struct InstallOutcome {
        std::optional<LocalWhisperModelManager::Installation> installed;
        std::exception_ptr failure;
        bool done = false;
    };

    static Task<void> settle(
        Task<LocalWhisperModelManager::Installation> install, std::shared_ptr<InstallOutcome> outcome)
    {
        try {
            outcome->installed = co_await std::move(install);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->done = true;
    }

    TestCertificateAuthority authority = TestCertificateAuthority::create();
    FakeBackend backend { authority };
    WhisperManifestSigner signer;
    TemporaryFolder artifacts { "lumora-asr-artifacts" };
    TemporaryFolder home { "lumora-asr-home" };
    std::filesystem::path runtimeFile = artifacts.path() / "lumora-whisper";
    std::filesystem::path modelFile = artifacts.path() / "model.bin";
    std::filesystem::path root = home.path() / "Lumora" / "ASR";
    std::optional<std::string> backendURL = backend.baseURL();
    std::optional<std::string> teamID = std::string("AB12CD34EF");
    ManualClock clock;
    MainExecutor main { clock };
    ThreadPool pool { 2 };
    std::shared_ptr<LocalWhisperModelManager> manager; // once the backend listens
};

} // namespace lumora::test
