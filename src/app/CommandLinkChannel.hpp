#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumora {

class Clock;
class MainExecutor;

// Hands command links from a second launch to the running instance over a per-user Unix socket.
// The socket's folder is owner-only and every peer's user id is checked against ours; a link is one
// line of at most `maximumLinkBytes` bytes, which must arrive whole within one deadline of its
// connection; connections are read side by side, so a slow peer delays no other. A line with a NUL,
// ill-formed UTF-8 or a direction override is refused. Links are delivered to `onLink` on the main executor.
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
    // A connection whose line has not come whole yet.
    struct PendingLink {
        int fd;
        std::chrono::nanoseconds deadline; // clock uptime
        std::string received;
    };
    static constexpr std::size_t maximumPendingLinks = 64;

    CommandLinkChannel(std::filesystem::path socketPath, int socket, MainExecutor& executor, Clock& clock,
        std::function<void(std::string const&)> onLink, std::chrono::nanoseconds deadline);
    void serve();
    int pollTimeoutMs(std::vector<PendingLink> const& pending) const;
    void accept(std::vector<PendingLink>& pending);
    // Whether the connection stays open: false once its line is delivered or refused, or the peer is gone or late.
    bool readSome(PendingLink& link);
    bool isLate(PendingLink const& link) const;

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
