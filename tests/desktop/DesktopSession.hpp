#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// A field of the text window: "entry", "view", "password" or "label".
struct TextFieldState {
    std::string text;
    std::int64_t selectionStart = 0; // UTF-16 units
    std::int64_t selectionEnd = 0;
};

// The small window of our own the desktop tests type into: a plain entry, a multi-line view, a password entry and a
// selectable label, each reporting what it received. Commands wait for the window's answer, never for a fixed time.
class TextWindow {
public:
    TextWindow(std::map<std::string, std::string> environment);

    pid_t pid() const { return process_.pid(); }
    // Gives a field the text, the keyboard focus and the selection (UTF-16 units).
    void set(std::string const& field, std::string const& text, std::int64_t selectionStart, std::int64_t selectionEnd);
    void focus(std::string const& field);
    // What the window itself says of a field, once every event sent to it so far has been processed.
    TextFieldState state(std::string const& field);
    // Puts a text on the clipboard, owned by the window.
    void copy(std::string const& text);
    // What the window reads from the clipboard as an X target ("UTF8_STRING", "text/html"); nothing when it cannot.
    std::optional<std::string> paste(std::string const& target);
    // Stops handling events for that long, starting just after it has answered, as a busy application does.
    void stall(std::chrono::milliseconds duration);
    // The last text the window reported for a field since the last reset.
    std::string reportedText(std::string const& field) const;

    // Empties the three fields and gives the entry the focus.
    void reset();
    // Puts `count` buttons above the fields in place of those there, each an accessible object of the window.
    void setButtons(int count);
    // Processes every event the X server sent the window so far.
    void sync();
    // Key presses and releases of non-modifier keys the window received since the last reset.
    int keyEvents() const { return keyEvents_; }

private:
    // The answer line; `timeout` only tells a window that stopped answering.
    std::string command(std::string const& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void readReports(std::string const& until, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    ChildProcess process_;
    int keyEvents_ = 0;
    std::map<std::string, std::string> reported_;
    std::optional<TextFieldState> lastState_;
    std::optional<std::optional<std::string>> lastPaste_;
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
    // Plays a recording of 16 kHz 16-bit mono samples into the microphone, then three seconds of silence: a pipe
    // source gives nothing once its writer stops, and the end of the speech must still reach the capture. The sound
    // server reads the pipe as fast as it fills: `realTime` keeps the pace of the speech, as a microphone delivers
    // it. Ready, with whether all of it went in, once written.
    std::future<bool> playIntoMicrophone(std::filesystem::path const& recording, bool realTime = false);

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
