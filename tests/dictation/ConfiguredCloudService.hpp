#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "app/LumoraModel.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeBackend.hpp"

namespace lumora::test {

// A cloud transcription service as routing sees it: a backend address in the settings and account services to reach
// it (the model's own when it has them). The parts made here store no session, so no grant is asked for through them.
inline void configureCloudService(LumoraModel& model)
{
    if (!model.account().accountServices()) {
        struct Parts {
            BundleInfo bundle = bundleAllowing({ FakeBackend::host });
            InMemoryKeychain keychain;
            ThreadPool pool { 1 };
            std::optional<AccountServices> services;
        };
        auto parts = std::make_shared<Parts>();
        parts->services.emplace(AccountServices {
            parts->bundle,
            parts->keychain,
            net::HttpClient::create({}),
            parts->pool,
            [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; },
        });
        // The model keeps the parts alive as long as it keeps the services.
        model.account().attachAccountServices(std::shared_ptr<AccountServices>(parts, &*parts->services));
    }
    model.defaults().set("lumora.backend-url", std::string("https://") + FakeBackend::host);
}

} // namespace lumora::test
