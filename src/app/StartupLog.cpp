#include "app/StartupLog.hpp"

namespace lumora {

namespace {

// The same reverse-domain identifier that names the keychain service and the launch agent.
constexpr char const* bundleIdentifier = "com.orvalin.desktop";

} // namespace

Logger const& startupLogger()
{
    static Logger const logger(bundleIdentifier, "Startup");
    return logger;
}

void startupLog(std::string_view message)
{
    if (!Logger::isEnabled(LogLevel::notice)) {
        return;
    }
    startupLogger().log(LogLevel::notice, message);
}

} // namespace lumora
