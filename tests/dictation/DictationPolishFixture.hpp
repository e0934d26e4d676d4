#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::test {

// A signed-in model whose dictations are inserted into the simulated desktop, recorded in a real library, and whose
// AI requests reach the loopback backend's "api/polish".
class DictationPolishFixture : public InsertionModelFixture {
protected:
    DictationPolishFixture()
    {
        peers.signIn();
        defaults_.set("lumora.backend-url", peers.backend.baseURL());
        model->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices {
            peers.bundle,
            peers.keychain,
            *peers.http,
            peers.pool,
            [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; },
        }));
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->account().backendURL = peers.backend.baseURL();
        model->engines().cloudTranscriptionConsent = true;
        model->library().autoToneEnabled = true;
    }

    ~DictationPolishFixture() override
    {
        peers.backend.server().releaseStalls();
        model.reset();
    }

    // Runs the main actor until the polishing and translation tasks have ended.
    void finish() { syncWait(executor_, model->insertion().transformTasksIdle()); }

    std::vector<RecordedRequest> polishRequests()
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == "/api/polish") {
                found.push_back(request);
            }
        }
        return found;
    }

    nlohmann::json lastPolishBody()
    {
        auto const sent = polishRequests();
        return sent.empty() ? nlohmann::json() : nlohmann::json::parse(sent.back().body);
    }

    // For a stalled backend: waits (really) until the request has reached it.
    void waitForPolishRequest(std::size_t count = 1)
    {
        for (int round = 0; round < 2000 && polishRequests().size() < count; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(polishRequests().size(), count);
    }

    AccountPeers peers;
};

} // namespace lumora::test
