#include "app/CommandLinkChannel.hpp"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files/Files.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t maximumLinkBytes = 4096;

Logger const& logger()
{
    static Logger const instance("com.orvalin.desktop", "CommandLinks");
    return instance;
}

std::optional<sockaddr_un> addressOf(fs::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int connectTo(fs::path const& path)
{
    auto const address = addressOf(path);
    if (!address) {
        return -1;
    }
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsUs(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

} // namespace

fs::path CommandLinkChannel::defaultSocketPath(fs::path const& fallbackFolder)
{
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && fs::path(runtime).is_absolute()) {
        return fs::path(runtime) / "lumora" / "command.sock";
    }
    return fallbackFolder / "command.sock";
}

bool CommandLinkChannel::handOver(fs::path const& socketPath, std::string const& link)
{
    int const fd = connectTo(socketPath);
    if (fd < 0) {
        return false;
    }
    // The listener is checked as well: a socket planted by another user must not receive our links.
    bool sent = peerIsUs(fd) && link.size() <= maximumLinkBytes;
    auto const line = link + "\n";
    for (std::size_t offset = 0; sent && offset < line.size();) {
        auto const written = ::send(fd, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        sent = written > 0;
        offset += sent ? static_cast<std::size_t>(written) : 0;
    }
    ::close(fd);
    return sent;
}

std::unique_ptr<CommandLinkChannel> CommandLinkChannel::listen(fs::path socketPath, MainExecutor& executor,
    std::function<void(std::string const&)> onLink)
{
    try {
        files::createDirectories(socketPath.parent_path(), files::FileProtection::complete);
    } catch (std::exception const& error) {
        logger().error(std::string("Command-link folder unavailable: ") + error.what());
        return nullptr;
    }
    if (int const existing = connectTo(socketPath); existing >= 0) {
        ::close(existing);
        return nullptr; // another instance is running
    }
    ::unlink(socketPath.c_str()); // a stale socket of an instance that ended
    auto const address = addressOf(socketPath);
    int const fd = address ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) {
        return nullptr;
    }
    auto const previousMask = ::umask(0077);
    bool const bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) == 0;
    ::umask(previousMask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CommandLinkChannel>(
        new CommandLinkChannel(std::move(socketPath), fd, executor, std::move(onLink)));
}

CommandLinkChannel::CommandLinkChannel(fs::path socketPath, int socket, MainExecutor& executor,
    std::function<void(std::string const&)> onLink)
    : socketPath_(std::move(socketPath))
    , socket_(socket)
    , executor_(executor)
    , onLink_(std::move(onLink))
{
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        wakePipe_[0] = wakePipe_[1] = -1;
    }
    thread_ = std::thread([this] { serve(); });
}

CommandLinkChannel::~CommandLinkChannel()
{
    if (wakePipe_[1] >= 0) {
        char const stop = 'x';
        (void)!::write(wakePipe_[1], &stop, 1);
    }
    thread_.join();
    ::close(socket_);
    ::unlink(socketPath_.c_str());
    for (int fd : wakePipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CommandLinkChannel::serve()
{
    for (;;) {
        pollfd fds[2] { { socket_, POLLIN, 0 }, { wakePipe_[0], POLLIN, 0 } };
        if (::poll(fds, wakePipe_[0] >= 0 ? 2 : 1, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        int const client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        timeval timeout { 2, 0 }; // a peer that never finishes its line must not block the next one
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        if (!peerIsUs(client)) {
            logger().error("Command link refused from another user");
            ::close(client);
            continue;
        }
        std::string link;
        char buffer[512];
        while (link.size() <= maximumLinkBytes && link.find('\n') == std::string::npos) {
            auto const received = ::recv(client, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                break;
            }
            link.append(buffer, static_cast<std::size_t>(received));
        }
        ::close(client);
        auto const end = link.find('\n');
        if (end == std::string::npos || end > maximumLinkBytes) {
            continue;
        }
        link.resize(end);
        executor_.post([onLink = onLink_, link] { onLink(link); });
    }
}

} // namespace lumora
