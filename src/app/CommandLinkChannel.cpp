/*
 * Passes one line of text between processes over a Unix stream socket. handOver is the sending
 * side; listen claims the socket path and builds the receiving side, whose constructor makes a
 * wake pipe and starts a thread in serve. That thread alone owns the list of pending connections:
 * accept adds to it, pollTimeoutMs derives the wait from it, and readSome and isLate decide which
 * entries stay. The destructor ends the loop with a byte in the pipe and joins the thread before
 * it releases the socket.
 */
#include "app/CommandLinkChannel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/OrvalinCommandLink.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

Logger const& commandLinkLogger()
{
    static Logger const instance("com.orvalin.desktop", "CommandLinks");
    return instance;
}

void dropLateLink() { commandLinkLogger().error("Command link dropped: its line did not arrive in time"); }

std::optional<sockaddr_un> addressOf(fs::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const text = path.string();
    // The terminating NUL must fit too, so a path as long as the array is refused and not cut
    // short: with Linux's 108 bytes, 107 characters is the longest path.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Gives a connected descriptor that the caller must close, or -1 for any failure, so a path that
// is too long looks the same as an absent listener.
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

// The kernel supplies these credentials, so nothing the peer sends can alter them. A failed query
// counts as another user.
bool peerIsUs(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

} // namespace

fs::path CommandLinkChannel::defaultSocketPath(fs::path const& fallbackFolder)
{
    // A relative value is ignored like an unset one: it would depend on the working directory, and
    // two launches might then look for different sockets.
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && fs::path(runtime).is_absolute()) {
        return fs::path(runtime) / "lumora" / "command.sock";
    }
    return fallbackFolder / "command.sock";
}

CommandLinkChannel::HandOver CommandLinkChannel::handOver(fs::path const& socketPath, std::string const& link)
{
    if (!fitsSizeLimit(link)) {
        return HandOver::refused;
    }
    int const fd = connectTo(socketPath);
    if (fd < 0) {
        return HandOver::noInstance;
    }
    // The listener is checked as well: a socket planted by another user must not receive our links.
    if (!peerIsUs(fd)) {
        ::close(fd);
        return HandOver::refused;
    }
    // The newline is the end mark that readSome waits for; without it the receiver would drop the
    // link when this side closes.
    auto const line = link + "\n";
    bool sent = true;
    for (std::size_t offset = 0; sent && offset < line.size();) {
        // send may take just part of the line: if 60 of 100 bytes go out, the next turn sends 40
        // from offset 60. MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that
        // could end the process.
        auto const written = ::send(fd, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        sent = written > 0;
        offset += sent ? static_cast<std::size_t>(written) : 0;
    }
    ::close(fd);
    // Delivered means that the whole line went into the socket. The receiver may still refuse it
    // and sends no answer.
    return sent ? HandOver::delivered : HandOver::noInstance;
}

std::unique_ptr<CommandLinkChannel> CommandLinkChannel::listen(fs::path socketPath, MainExecutor& executor,
    Clock& clock, std::function<void(std::string const&)> onLink, std::chrono::nanoseconds deadline)
{
    try {
        files::createDirectories(socketPath.parent_path(), files::FileProtection::complete);
    } catch (std::exception const& error) {
        commandLinkLogger().error(std::string("Command-link folder unavailable: ") + error.what());
        return nullptr;
    }
    // A successful connect is the sign of a live instance, so this must come before the unlink,
    // which would take the path away from a running listener.
    if (int const existing = connectTo(socketPath); existing >= 0) {
        ::close(existing);
        return nullptr; // another instance is running
    }
    ::unlink(socketPath.c_str()); // a stale socket of an instance that ended
    auto const address = addressOf(socketPath);
    // A path that is too long leaves through the same exit as a failed socket, so `address` has a
    // value wherever it is dereferenced below.
    int const fd = address ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) {
        return nullptr;
    }
    // bind creates the socket file under the umask, so 0077 keeps group and others out from the
    // start. The mask belongs to the whole process and is put back at once.
    auto const previousMask = ::umask(0077);
    bool const bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) == 0;
    ::umask(previousMask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CommandLinkChannel>(
        new CommandLinkChannel(std::move(socketPath), fd, executor, clock, std::move(onLink), deadline));
}

CommandLinkChannel::CommandLinkChannel(fs::path socketPath, int socket, MainExecutor& executor, Clock& clock,
    std::function<void(std::string const&)> onLink, std::chrono::nanoseconds deadline)
    : socketPath_(std::move(socketPath))
    , socket_(socket)
    , executor_(executor)
    , clock_(clock)
    , onLink_(std::move(onLink))
    , deadline_(deadline)
{
    // Without its wake pipe the thread could not be stopped: then the channel does not serve at all.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        // The destructor reads -1 as no pipe: it then writes no stop byte and closes neither end.
        wakePipe_[0] = wakePipe_[1] = -1;
        commandLinkLogger().error("Command links are not received: no wake pipe");
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

CommandLinkChannel::~CommandLinkChannel()
{
    if (wakePipe_[1] >= 0) {
        char const stop = 'x';
        (void)!::write(wakePipe_[1], &stop, 1);
    }
    // The thread still polls the socket and the pipe until it ends, so the join must come before
    // their descriptors are closed.
    if (thread_.joinable()) {
        thread_.join();
    }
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
    // Every connection is read as its bytes come, so a slow peer delays nobody but itself.
    std::vector<PendingLink> pending;
    for (;;) {
        // The two fixed entries come first, so the connection at pending[i] is at fds[i + 2];
        // pending must not change between here and the scan below.
        std::vector<pollfd> fds { { socket_, POLLIN, 0 }, { wakePipe_[0], POLLIN, 0 } };
        for (auto const& link : pending) {
            fds.push_back({ link.fd, POLLIN, 0 });
        }
        int const ready = ::poll(fds.data(), fds.size(), pollTimeoutMs(pending));
        // An interrupted poll goes on: revents are still zero then, so the round just checks
        // deadlines.
        if ((fds[1].revents & POLLIN) != 0 || (ready < 0 && errno != EINTR)) {
            break;
        }
        // The entries kept stay in order of arrival, which lets accept take the front one as the
        // oldest.
        std::vector<PendingLink> stillPending;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // A hang-up or error counts as readable so that recv reports it and the connection is
            // closed; otherwise poll would return at once again and again.
            bool const readable = (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (readable ? readSome(pending[i]) : !isLate(pending[i])) {
                stillPending.push_back(std::move(pending[i]));
            } else {
                ::close(pending[i].fd);
            }
        }
        pending = std::move(stillPending);
        // New connections are taken after the scan, because they have no entry in the fds built
        // before the poll.
        if ((fds[0].revents & POLLIN) != 0) {
            accept(pending);
        }
    }
    for (auto const& link : pending) {
        ::close(link.fd);
    }
}

int CommandLinkChannel::pollTimeoutMs(std::vector<PendingLink> const& pending) const
{
    if (pending.empty()) {
        return -1;
    }
    auto const now = clock_.uptime();
    auto earliest = pending.front().deadline;
    for (auto const& link : pending) {
        earliest = std::min(earliest, link.deadline);
    }
    auto const left = std::max(earliest - now, std::chrono::nanoseconds::zero());
    // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down to 0 would make the loop
    // spin until the deadline. A deadline already past gives 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void CommandLinkChannel::accept(std::vector<PendingLink>& pending)
{
    // Non-blocking, so a recv that finds no data returns EAGAIN instead of holding up the other
    // connections.
    int const client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        return;
    }
    if (!peerIsUs(client)) {
        commandLinkLogger().error("Command link refused from another user");
        ::close(client);
        return;
    }
    // The oldest peer has had the longest to send its line: it makes room, so connections cannot pile up.
    if (pending.size() >= maximumPendingLinks) {
        commandLinkLogger().error("Command link dropped: too many connections waiting");
        ::close(pending.front().fd);
        pending.erase(pending.begin());
    }
    // One deadline for the whole line: a peer that sends a byte now and then must not hold a connection.
    pending.push_back({ client, clock_.uptime() + deadline_, {} });
}

// The exact deadline already counts as late, which fits a poll timeout of 0 at that moment. A true
// answer also logs the drop.
bool CommandLinkChannel::isLate(PendingLink const& link) const
{
    if (clock_.uptime() < link.deadline) {
        return false;
    }
    dropLateLink();
    return true;
}

bool CommandLinkChannel::readSome(PendingLink& link)
{
    char buffer[512];
    auto const count = ::recv(link.fd, buffer, sizeof(buffer), 0);
    // After the read: bytes that came after the deadline must not complete the line.
    if (isLate(link)) {
        return false;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    if (count <= 0) {
        return false; // the peer left before the end of its line
    }
    link.received.append(buffer, static_cast<std::size_t>(count));
    auto const end = link.received.find('\n');
    if (end == std::string::npos) {
        // Checked while the line is still open, so a peer that never sends a newline cannot grow
        // the buffer past 4096 + 512 = 4608 bytes.
        if (fitsSizeLimit(link.received)) {
            return true;
        }
        commandLinkLogger().error("Command link dropped: longer than the limit");
        return false;
    }
    // Cuts the newline and whatever follows it, so the limit applies to the link alone: 4096 bytes
    // plus a newline still pass.
    link.received.resize(end);
    if (!fitsSizeLimit(link.received)) {
        return false;
    }
    if (!OrvalinCommandLink::isSafeText(link.received)) {
        commandLinkLogger().error("Command link refused: a NUL, ill-formed UTF-8 or a direction override in it");
        return false;
    }
    // The task holds its own copies of the callback and the line, so it can run after the channel
    // is destroyed. One connection carries one link, hence false.
    executor_.post([onLink = onLink_, line = std::move(link.received)] { onLink(line); });
    return false;
}

} // namespace lumora
