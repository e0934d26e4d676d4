#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lumora {

class Clock;
class MainExecutor;

// Hands command links from a second launch to the running instance over a per-user Unix socket.
// The socket's folder is owner-only and every peer's user id is checked against ours; a link is one
// line of at most `maximumLinkBytes` bytes, which must arrive whole within one deadline of its
// connection. Links are delivered to `onLink` on the main executor.
class CommandLinkChannel {
public:
    static constexpr std::size_t maximumLinkBytes = 4096;
    static constexpr std::chrono::milliseconds defaultDeadline { 2000 };

    enum class HandOver {
        delivered, // a running instance took the link
        noInstance, // nobody listens on the socket
        refused, // a link over the size limit, or a listener of another user
    };

    // "$XDG_RUNTIME_DIR/lumora/command.sock", else "command.sock" in `fallbackFolder`.
    static std::filesystem::path defaultSocketPath(std::filesystem::path const& fallbackFolder);

    static bool fitsSizeLimit(std::string const& link) { return link.size() <= maximumLinkBytes; }

    // Sends the link to a running instance.
    static HandOver handOver(std::filesystem::path const& socketPath, std::string const& link);

    // Becomes the running instance: binds the socket (replacing a stale one) and listens on an owned
    // thread until destroyed. Nothing when another instance already listens or the socket cannot be made.
    // The deadline of each connection is measured on `clock`.
    static std::unique_ptr<CommandLinkChannel> listen(std::filesystem::path socketPath, MainExecutor& executor,
        Clock& clock, std::function<void(std::string const&)> onLink,
        std::chrono::nanoseconds deadline = defaultDeadline);

    ~CommandLinkChannel();
    CommandLinkChannel(CommandLinkChannel const&) = delete;
    CommandLinkChannel& operator=(CommandLinkChannel const&) = delete;

private:
    enum class Wait { ready, timedOut, stopped };

    CommandLinkChannel(std::filesystem::path socketPath, int socket, MainExecutor& executor, Clock& clock,
        std::function<void(std::string const&)> onLink, std::chrono::nanoseconds deadline);
    void serve();
    std::optional<std::string> readLink(int client);
    // Waits for `fd` to be readable, at most until `deadline` in the clock's uptime when one is given.
    Wait waitFor(int fd, std::optional<std::chrono::nanoseconds> deadline);

    std::filesystem::path socketPath_;
    int socket_;
    int wakePipe_[2] { -1, -1 };
    MainExecutor& executor_;
    Clock& clock_;
    std::function<void(std::string const&)> onLink_;
    std::chrono::nanoseconds deadline_;
    std::thread thread_;
};

} // namespace lumora
