#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lumora {

class MainExecutor;

// Hands command links from a second launch to the running instance over a per-user Unix socket.
// The socket's folder is owner-only and every peer's user id is checked against ours; a link is one
// line of at most 4096 bytes. Links are delivered to `onLink` on the main executor.
class CommandLinkChannel {
public:
    // "$XDG_RUNTIME_DIR/lumora/command.sock", else "command.sock" in `fallbackFolder`.
    static std::filesystem::path defaultSocketPath(std::filesystem::path const& fallbackFolder);

    // Sends the link to a running instance; false when none answers on `socketPath`.
    static bool handOver(std::filesystem::path const& socketPath, std::string const& link);

    // Becomes the running instance: binds the socket (replacing a stale one) and listens on an owned
    // thread until destroyed. Nothing when another instance already listens or the socket cannot be made.
    static std::unique_ptr<CommandLinkChannel> listen(std::filesystem::path socketPath, MainExecutor& executor,
        std::function<void(std::string const&)> onLink);

    ~CommandLinkChannel();
    CommandLinkChannel(CommandLinkChannel const&) = delete;
    CommandLinkChannel& operator=(CommandLinkChannel const&) = delete;

private:
    CommandLinkChannel(std::filesystem::path socketPath, int socket, MainExecutor& executor,
        std::function<void(std::string const&)> onLink);
    void serve();

    std::filesystem::path socketPath_;
    int socket_;
    int wakePipe_[2] { -1, -1 };
    MainExecutor& executor_;
    std::function<void(std::string const&)> onLink_;
    std::thread thread_;
};

} // namespace lumora
