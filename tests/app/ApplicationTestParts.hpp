#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// What the whole application is made from in a test, under a manual clock. A fixture that derives from it declares
// the model and the application after anything they refer to, so they go first.
struct ApplicationTestParts {
    files::ApplicationSupport applicationSupport() const
    {
        return files::ApplicationSupport(home.path() / "data", home.path() / "config");
    }

    TemporaryFolder home;
    // Before the executor: work still queued when it goes can hold views whose app storage watches these defaults.
    InMemoryUserDefaults defaults;
    ManualClock clock;
    MainExecutor main { clock };
    appkit::Pasteboard pasteboard;
    NotificationCenter center;
    diagnostics::ScriptedDiagnosticPayloadSource payloads;
    OrvalinMetricSubscriber metrics { payloads };
};

// The application's window whose style has `identifier`, when it shows one.
inline std::optional<appkit::WindowNumber> windowIdentified(OrvalinApp& app, std::string_view identifier)
{
    for (auto const& window : app.windows().windows()) {
        if (window.style.identifier == identifier) {
            return window.number;
        }
    }
    return std::nullopt;
}

// The address of one surface of the application's served page.
inline std::string surfaceAddress(OrvalinApp const& app, std::string const& surface)
{
    auto address = *app.pageAddress();
    return address.replace(address.find("/?"), 2, "/surface?surface=" + surface + "&");
}

} // namespace lumora::test
