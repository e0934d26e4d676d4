#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// The small window of our own the desktop tests type into: a plain entry, a multi-line view and a password entry,
// each reporting what it received. Commands wait for the window's answer, never for a fixed time.
class TextWindow {
public:
    TextWindow(std::map<std::string, std::string> environment);

    // Empties the three fields and gives the entry the focus.
    void reset();
    // Processes every event the X server sent the window so far.
    void sync();
    // Key presses and releases of non-modifier keys the window received since the last reset.
    int keyEvents() const { return keyEvents_; }

private:
    std::string command(std::string const& line); // the answer line
    void readReports(std::string const& until);

    ChildProcess process_;
    int keyEvents_ = 0;
};

// One private desktop per test process, each part started on first use and stopped when the process ends: a session
// bus, an X server, the text window, and a PulseAudio server whose "virtual_mic" source reads a pipe.
class DesktopSession {
public:
    static DesktopSession& shared();
    ~DesktopSession();

    std::string const& busAddress();
    std::string const& display(); // ":N"
    TextWindow& textWindow();
    std::string const& pulseServer(); // "unix:/…/native"
    std::filesystem::path microphonePipe();

private:
    DesktopSession();

    TemporaryFolder folder_ { "lumora-desktop" };
    std::unique_ptr<ChildProcess> bus_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> xServer_;
    std::string display_;
    std::unique_ptr<TextWindow> textWindow_;
    std::optional<pid_t> pulse_;
    std::string pulseServer_;
};

} // namespace lumora::test
