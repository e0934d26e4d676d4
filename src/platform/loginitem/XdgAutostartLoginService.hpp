#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/loginitem/LoginService.hpp"

namespace lumora::loginitem {

// Opening at login on a freedesktop session: a desktop entry in the user's autostart folder
// ("$XDG_CONFIG_HOME/autostart/", default "~/.config/autostart/"), which the session starts at login.
// An entry that the user turned off in the session settings ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false") counts as not registered; registering writes ours over it.
class XdgAutostartLoginService final : public LoginService {
public:
    static constexpr char const* entryFileName = "lumora.desktop";

    // Opens an address with the desktop's handler; false when it could not.
    using AddressOpener = std::function<bool(std::string const& address)>;

    // `autostartFolder` holds the entry; `executable` is the program the session starts; `openAddress` shows the
    // folder as the login settings (none: they cannot be shown). Does no I/O.
    XdgAutostartLoginService(
        std::filesystem::path autostartFolder, std::filesystem::path executable, AddressOpener openAddress = nullptr);

    // The folder of the current environment: $XDG_CONFIG_HOME/autostart, or $HOME/.config/autostart.
    static std::filesystem::path defaultAutostartFolder();

    std::filesystem::path entryPath() const { return folder_ / entryFileName; }

    LoginServiceStatus status() const override;
    void registerApplication() override;
    void unregisterApplication() override;
    // The autostart folder, created when missing, in the desktop's file manager.
    void openSettings() override;

    // The entry's text for a program path, quoted as desktop entries require.
    static std::string entryText(std::filesystem::path const& executable);

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
    AddressOpener openAddress_;
    mutable std::mutex mutex_; // guards: the entry file, so that a status never reads a half-made change
};

} // namespace lumora::loginitem
