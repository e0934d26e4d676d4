/*
 * Turns a desktop entry file in the autostart folder into the login registration, with the file
 * itself as the only record of the state. Registering writes the entry, unregistering deletes it,
 * and the status is read from its text on each call, so edits made outside this class count too.
 * The mutex covers each access to the file or folder, and failures leave as LoginItemError with a
 * kind for the operation.
 */
#include "platform/loginitem/XdgAutostartLoginService.hpp"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/files/Files.hpp"
#include "platform/loginitem/LoginItemError.hpp"

namespace lumora::loginitem {

namespace {

// An Exec argument: double-quoted with `"`, `` ` ``, `$` and `\` escaped, `%` doubled (field codes); then the
// backslashes doubled again, since the value is itself a desktop entry string.
std::string quotedExecArgument(std::string const& argument)
{
    // For the argument /a$b the first pass gives "/a\$b" and the second "/a\\$b". A backslash in
    // the path becomes two, then four.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // This has to run over the finished quoting, because the escapes added above are backslashes
    // that need doubling too.
    for (char c : quoted) {
        if (c == '\\') {
            value += '\\';
        }
        value += c;
    }
    return value;
}

bool turnedOff(std::string const& line) { return line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"; }

} // namespace

XdgAutostartLoginService::XdgAutostartLoginService(
    std::filesystem::path autostartFolder, std::filesystem::path executable, AddressOpener openAddress)
    : folder_(std::move(autostartFolder))
    , executable_(std::move(executable))
    , openAddress_(std::move(openAddress))
{
}

void XdgAutostartLoginService::openSettings()
{
    if (!openAddress_)
        throw LoginItemError(LoginItemError::Kind::settingsUnavailable, "no file manager is known");
    try {
        // The lock ends with this block, so the opener below runs without it and may take its time
        // or call back into this object.
        std::scoped_lock lock(mutex_);
        files::createDirectories(folder_);
    } catch (std::exception const& error) {
        throw LoginItemError(LoginItemError::Kind::settingsUnavailable, error.what());
    }
    if (!openAddress_("file://" + folder_.string()))
        throw LoginItemError(LoginItemError::Kind::settingsUnavailable, folder_.string() + " could not be opened");
}

std::filesystem::path XdgAutostartLoginService::defaultAutostartFolder()
{
    // Only an absolute path counts; an unset, empty or relative value falls through to HOME.
    if (char const* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    char const* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

std::string XdgAutostartLoginService::entryText(std::filesystem::path const& executable)
{
    // The group header is spelled exactly as status() compares it, and no line here matches
    // turnedOff(), so a freshly written entry reads as enabled.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvalin\n"
           "Exec="
        + quotedExecArgument(executable.string())
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

LoginServiceStatus XdgAutostartLoginService::status() const
{
    std::scoped_lock lock(mutex_);
    std::ifstream entry(entryPath());
    // An entry that exists but cannot be opened is reported the same way as a missing one.
    if (!entry) {
        return LoginServiceStatus::notRegistered;
    }
    std::string line;
    bool inMainGroup = false;
    while (std::getline(entry, line)) {
        // Each group header switches the flag, so a "Hidden=true" below another header, or before
        // the first one, is ignored.
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && turnedOff(line)) {
            return LoginServiceStatus::notRegistered;
        }
    }
    return LoginServiceStatus::enabled;
}

void XdgAutostartLoginService::registerApplication()
{
    std::scoped_lock lock(mutex_);
    try {
        files::createDirectories(folder_);
        // Creating the folder comes first, as a new user account may not have one yet.
        files::atomicWrite(entryPath(), entryText(executable_), files::FileProtection::none);
    } catch (std::exception const& error) {
        throw LoginItemError(LoginItemError::Kind::registrationFailed, error.what());
    }
}

void XdgAutostartLoginService::unregisterApplication()
{
    std::scoped_lock lock(mutex_);
    std::error_code error;
    // With an error_code, remove reports a missing file by its return value and not as an error,
    // so unregistering twice succeeds.
    std::filesystem::remove(entryPath(), error);
    if (error) {
        throw LoginItemError(LoginItemError::Kind::unregistrationFailed, entryPath().string() + ": " + error.message());
    }
}

} // namespace lumora::loginitem
