/*
 * Runs the programs of a private desktop as child processes and talks to a small GTK window in one
 * of them, line by line. A window command is written to the child's input, then its reports are
 * read until the line "done" plus the same command comes back; reports met on the way update the
 * counters and stored answers that the calling method then returns. The session starts each server
 * when it is first asked for, and asking for the window brings up the X server and the bus as
 * well. One static slot holds the session, and the test framework's teardown empties it.
 */
#include "desktop/DesktopSession.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/SourceTree.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumora::test {

using namespace std::chrono_literals;

namespace {

// X key codes of the modifier and lock keys, which the window's key counts leave out.
std::set<int> const modifierKeys { 37, 50, 62, 64, 66, 105, 108, 133, 134 };

constexpr auto startTimeout = 20s; // a busy machine starts a server slowly; a ready one answers at once

// The one owner of the session, shared by shared(), which fills it, and the teardown, which
// empties it. Being a static inside a function, it exists from the first call on, whatever the
// order in which other statics are set up.
std::unique_ptr<DesktopSession>& sessionSlot()
{
    static std::unique_ptr<DesktopSession> session;
    return session;
}

// Stops the desktop after the last test, while the test framework is still there to report a failure.
class DesktopEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sessionSlot().reset(); }
};

// Registered during static initialisation, so before the tests run. GoogleTest takes ownership of
// the object, hence the plain new without a delete; the variable exists only to make the call
// happen.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

std::string expectLine(std::optional<std::string> line, std::string const& what)
{
    if (!line) {
        throw std::runtime_error(what + " did not answer in time");
    }
    return *line;
}

} // namespace

TextWindow::TextWindow(std::map<std::string, std::string> environment)
    : process_({ { "/usr/bin/python3", (sourceTree() / "tests/desktop/text_window.py").string() },
        std::move(environment), true, true, std::nullopt })
{
    // Returns only once the child has said it is ready, so the first command finds a window that
    // is already answering.
    readReports("ready");
}

void TextWindow::reset()
{
    // The command goes first: reports that arrive before its answer, such as those of earlier
    // typing, are still counted and stored, and are then wiped. Clearing beforehand would let them
    // leak into the next test.
    command("reset");
    keyEvents_ = 0;
    reported_.clear();
}

void TextWindow::set(
    std::string const& field, std::string const& text, std::int64_t selectionStart, std::int64_t selectionEnd)
{
    // ASCII escapes keep the line whole whatever the child's locale.
    command("set " + field + " " + std::to_string(selectionStart) + " " + std::to_string(selectionEnd) + " "
        + nlohmann::json(text).dump(-1, ' ', true));
}

void TextWindow::focus(std::string const& field) { command("focus " + field); }

TextFieldState TextWindow::state(std::string const& field)
{
    // Emptied first, so that an answer left from an earlier call cannot pass for this one.
    lastState_.reset();
    command("state " + field);
    if (!lastState_) {
        throw std::runtime_error("the text window did not report the state of " + field);
    }
    return *lastState_;
}

void TextWindow::copy(std::string const& text) { command("copy " + nlohmann::json(text).dump(-1, ' ', true)); }

std::optional<std::string> TextWindow::paste(std::string const& target)
{
    // Two layers of optional: the outer one tells whether a report came at all, the inner one
    // whether the clipboard gave a text for this target. Only a missing report is an error.
    lastPaste_.reset();
    command("paste " + target);
    if (!lastPaste_) {
        throw std::runtime_error("the text window did not report its paste");
    }
    return *lastPaste_;
}

std::string TextWindow::reportedText(std::string const& field) const
{
    // A field with no report since the last reset and a field reported as empty both give an empty
    // string.
    auto found = reported_.find(field);
    return found == reported_.end() ? std::string() : found->second;
}

void TextWindow::sync() { command("sync"); }

void TextWindow::stall(std::chrono::milliseconds duration) { command("stall " + std::to_string(duration.count())); }

// Thousands of buttons made or taken away, each told to the accessibility bus, take a window on a machine with twice
// as much work as cores well over the time any other command takes.
void TextWindow::setButtons(int count) { command("buttons " + std::to_string(count), 120s); }

std::string TextWindow::command(std::string const& line, std::chrono::milliseconds timeout)
{
    process_.writeLine(line);
    // The child repeats the whole command in its answer, so "focus entry" waits for exactly "done
    // focus entry".
    readReports("done " + line, timeout);
    return line;
}

void TextWindow::readReports(std::string const& until, std::chrono::milliseconds timeout)
{
    while (true) {
        // The timeout starts anew for each line, so it limits the silence between two reports and
        // not the whole exchange.
        auto line = expectLine(process_.readLine(timeout), "the text window");
        if (line == until) {
            return;
        }
        // The key code is the last word of the line: one ending in 38 is counted, one ending in 50
        // is a modifier, matches no other branch and is dropped.
        if (line.rfind("key ", 0) == 0 && !modifierKeys.contains(std::stoi(line.substr(line.rfind(' ') + 1)))) {
            ++keyEvents_;
        } else if (line.rfind("text ", 0) == 0) {
            // The field name starts after the five characters of "text " and ends at the next
            // space; the rest is a JSON string. In `text entry "hi"` the space is at 10, so the
            // name is the 5 characters from 5 and the JSON starts at 11.
            auto const fieldEnd = line.find(' ', 5);
            reported_[line.substr(5, fieldEnd - 5)]
                = nlohmann::json::parse(line.substr(fieldEnd + 1)).get<std::string>();
        } else if (line.rfind("pasted ", 0) == 0) {
            auto const pasted = nlohmann::json::parse(line.substr(7));
            // A JSON null becomes an outer optional that is set and holds an empty inner one,
            // which paste() hands on as "nothing to read".
            lastPaste_ = pasted.is_null() ? std::nullopt : std::optional(pasted.get<std::string>());
        } else if (line.rfind("state ", 0) == 0) {
            std::istringstream words(line.substr(6));
            std::string field;
            TextFieldState state;
            words >> field >> state.selectionStart >> state.selectionEnd;
            std::string text;
            // The text may contain spaces, so all that is left of the line is taken, after
            // skipping the space that separates it from the numbers.
            std::getline(words >> std::ws, text);
            state.text = nlohmann::json::parse(text).get<std::string>();
            lastState_ = std::move(state);
        }
    }
}

DesktopSession& DesktopSession::shared()
{
    auto& session = sessionSlot();
    if (!session) {
        // The constructor is private, which std::make_unique cannot reach. No server starts here;
        // each waits for its own accessor.
        session.reset(new DesktopSession);
    }
    return *session;
}

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession()
{
    // The window is a client of both the X server and the bus, so it goes before them.
    textWindow_.reset();
    if (pulse_) {
        // The sound server has detached itself and is no child to wait for. A pidfd becomes
        // readable when its process ends, which gives poll something to wait on for up to five
        // seconds. It is opened before the signal, while the number still belongs to the server.
        int const pidfd = int(::syscall(SYS_pidfd_open, *pulse_, 0));
        ::kill(*pulse_, SIGTERM);
        if (pidfd >= 0) {
            pollfd ended { pidfd, POLLIN, 0 };
            ::poll(&ended, 1, 5000);
            ::close(pidfd);
        }
    }
    xServer_.reset();
    bus_.reset();
}

std::string const& DesktopSession::busAddress()
{
    if (!bus_) {
        requireProgram("dbus-run-session", "dbus");
        // The accessibility bus's socket has one fixed name in the runtime folder: test processes running side by side
        // would share it, and one's bus shutting down removes the other's. Each session gets a folder of its own.
        auto const runtime = folder_.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        requireProgram("gnome-keyring-daemon", "gnome-keyring");
        // The desktop's login keyring is unlocked at login, as a display manager does: a program keeping a secret
        // finds it open and asks nothing. Its files are the session's own.
        auto const keyrings = folder_.path() / "data";
        std::filesystem::create_directories(keyrings);
        // The shell prints the bus address once the bus is up, then holds the session open until its input closes.
        bus_ = std::make_unique<ChildProcess>(
            ChildProcess::Options { { "dbus-run-session", "--", "sh", "-c",
                                        "printf login | gnome-keyring-daemon --unlock --components=secrets >/dev/null;"
                                        " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null" },
                { { "XDG_RUNTIME_DIR", runtime.string() }, { "XDG_DATA_HOME", keyrings.string() } }, true, true,
                std::nullopt });
        // The keyring daemon's output is discarded, so the first line to arrive is the bus
        // address.
        busAddress_ = expectLine(bus_->readLine(startTimeout), "dbus-run-session");
    }
    return busAddress_;
}

std::string const& DesktopSession::display()
{
    if (!xServer_) {
        requireProgram("Xvfb", "xvfb");
        // Xvfb picks a free display number itself and writes it to this descriptor once it accepts
        // clients, so parallel test processes do not compete for a number and nobody has to poll.
        constexpr int displayFd = 3;
        xServer_ = std::make_unique<ChildProcess>(ChildProcess::Options {
            { "Xvfb", "-displayfd", std::to_string(displayFd), "-nolisten", "tcp", "-screen", "0", "1024x768x24" }, {},
            false, false, displayFd });
        display_ = std::string(":").append(expectLine(xServer_->readPassedLine(startTimeout), "Xvfb"));
    }
    return display_;
}

TextWindow& DesktopSession::textWindow()
{
    if (!textWindow_) {
        requireProgram("python3", "python3-gi");
        // Looked for up front, so that a missing package is named here instead of showing up as a
        // window that never answers.
        if (::access("/usr/lib/python3/dist-packages/gi/repository/__init__.py", R_OK) != 0
            || ::access("/usr/lib/x86_64-linux-gnu/girepository-1.0/Gtk-3.0.typelib", R_OK) != 0) {
            throw std::runtime_error("GTK 3 for Python is missing: the desktop tests need the packages python3-gi and "
                                     "gir1.2-gtk-3.0 (scripts/bootstrap installs them)");
        }
        // Building this map starts the X server and the bus if needed. busAddress() also creates
        // the runtime folder that the last entry names.
        textWindow_ = std::make_unique<TextWindow>(
            std::map<std::string, std::string> { { "DISPLAY", display() }, { "DBUS_SESSION_BUS_ADDRESS", busAddress() },
                { "GDK_BACKEND", "x11" }, { "XDG_RUNTIME_DIR", (folder_.path() / "runtime").string() } });
    }
    return *textWindow_;
}

std::filesystem::path DesktopSession::microphonePipe() { return folder_.path() / "pulse" / "microphone"; }

// pulseServer() must have been called before: without the pipe the open fails and the future gives
// false. The task works on its own copies of the path and the samples. Dropping the returned
// future blocks until the writing has ended, as with any future from std::async.
std::future<bool> DesktopSession::playIntoMicrophone(std::filesystem::path const& recording, bool realTime)
{
    std::ifstream file(recording, std::ios::binary);
    std::string samples((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Three seconds of 16000 samples of 2 bytes: 96000 zero bytes.
    samples.append(3 * 16000 * 2, '\0');
    return std::async(std::launch::async, [pipe = microphonePipe(), samples = std::move(samples), realTime] {
        int const fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        constexpr std::size_t bytesPerChunk = 16000 * 2 / 50; // 20 ms
        auto due = std::chrono::steady_clock::now();
        std::size_t written = 0;
        while (written < samples.size()) {
            // A write may take fewer bytes than offered, so the loop goes on from what was
            // accepted.
            auto const count = ::write(fd, samples.data() + written,
                realTime ? std::min(bytesPerChunk, samples.size() - written) : samples.size() - written);
            if (count <= 0) {
                break;
            }
            written += std::size_t(count);
            if (realTime) {
                // The next moment is counted from the previous one and not from now, so late
                // wake-ups do not add up. A full chunk of 640 bytes moves it by 1000000 * 640 /
                // 32000 = 20000 microseconds.
                due += std::chrono::microseconds(1'000'000 * count / (16000 * 2));
                std::this_thread::sleep_until(due);
            }
        }
        ::close(fd);
        return written == samples.size();
    });
}

std::string const& DesktopSession::pulseServer()
{
    if (!pulse_) {
        requireProgram("pulseaudio", "pulseaudio");
        auto const root = folder_.path() / "pulse";
        std::filesystem::create_directories(root);
        auto const socket = root / "native";
        {
            // The inner block closes the script, and so flushes it, before the server is started
            // to read it.
            std::ofstream script(root / "default.pa");
            script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
                   << "load-module module-pipe-source source_name=virtual_mic file=" << microphonePipe().string()
                   << " format=s16le rate=16000 channels=1\n"
                   << "load-module module-null-sink sink_name=silent\n"
                   << "set-default-source virtual_mic\n";
        }
        // A daemonising server returns once it is ready to serve, which is the readiness signal.
        ChildProcess server({ { "pulseaudio", "-n", "-F", (root / "default.pa").string(), "--daemonize=yes",
                                  "--exit-idle-time=-1", "--log-level=0" },
            { { "HOME", root.string() }, { "XDG_RUNTIME_DIR", root.string() }, { "XDG_CONFIG_HOME", root.string() } },
            false, false, std::nullopt, true });
        auto const status = server.wait(startTimeout);
        // A missing status differs from 0 too, so a server that did not return in time also ends
        // here, reported as -1.
        if (status != 0) {
            throw std::runtime_error("pulseaudio did not start (status " + std::to_string(status.value_or(-1)) + ")");
        }
        // The process started above has already returned; the daemon's own number is in the file
        // it writes below its runtime folder, which is set to this root.
        std::ifstream pidFile(root / "pulse" / "pid");
        pid_t pid = 0;
        if (!(pidFile >> pid) || pid <= 0) {
            throw std::runtime_error("pulseaudio left no pid file");
        }
        // Set only when everything has worked: after a failure the next call tries again, and the
        // destructor signals nothing.
        pulse_ = pid;
        pulseServer_ = "unix:" + socket.string();
    }
    return pulseServer_;
}

} // namespace lumora::test
