#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "app/LumoraModel.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "support/RealtimeTranscriptionPeer.hpp"

namespace lumora::test {

// The backend that grants realtime sessions and the realtime service it names, on loopback under their own names
// through one test authority, with a signed-in session in the keychain: what a cloud dictation of the model reaches.
struct CloudDictationPeers {
    CloudDictationPeers()
    {
        backend.start();
        SupabaseSession session { "access-cloud-secret", "refresh-cloud-secret", "ana@orvalin.test" };
        keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
        backend.acceptToken("access-cloud-secret");
    }

    net::HttpClientConfiguration configuration()
    {
        auto configuration = realtime.clientConfiguration();
        configuration.connectTo.push_back(
            { FakeBackend::host, 443, "127.0.0.1", static_cast<std::uint16_t>(backend.server().port()) });
        return configuration;
    }

    // The model's account services reach both; its settings name the backend.
    void attachTo(LumoraModel& model, UserDefaults& defaults)
    {
        defaults.set("lumora.backend-url", backend.baseURL());
        model.account().attachAccountServices(std::make_shared<AccountServices>(AccountServices {
            bundle,
            keychain,
            net::HttpClient::create(configuration()),
            pool,
            [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; },
        }));
    }

    TestCertificateAuthority authority
        = TestCertificateAuthority::create({ FakeBackend::host, LoopbackWebSocketPeer::host });
    FakeBackend backend { authority };
    RealtimeTranscriptionPeer realtime { authority };
    BundleInfo bundle = bundleAllowing({ FakeBackend::host });
    InMemoryKeychain keychain;
    ThreadPool pool { 2 };
};

} // namespace lumora::test
