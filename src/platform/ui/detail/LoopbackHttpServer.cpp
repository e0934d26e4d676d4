/*
 * Gathers requests from loopback sockets on one thread and hands each one to a pool of workers,
 * where httplib parses the collected bytes and runs its routes. A Connection owns its socket and
 * sits in the gathering thread's `waiting` list until dispatch() moves it into a job, so gathering
 * needs no lock. One byte in the stop pipe wakes both the gathering poll and the workers' socket
 * waits. The pools must exist before the gathering thread starts, and that thread must be joined
 * before the pools go.
 */
#include "platform/ui/detail/LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "runtime/Clock.hpp"

namespace lumora::ui::detail {
namespace {

using std::chrono::nanoseconds;

// Reaches httplib's request processing and its shutting-down mark for sockets that we accept ourselves.
struct RoutesAccess : httplib::Server {
    // The member pointer is named through the derived struct, which is what grants access to
    // httplib's protected members. Its type still belongs to httplib::Server, so it applies to any
    // server and no RoutesAccess object is needed.
    static bool process(httplib::Server& routes, httplib::Stream& stream)
    {
        bool closed = false;
        // `true` tells httplib that the connection closes after this response; `closed` is only a
        // required output and is not used.
        return (routes.*(&RoutesAccess::process_request))(stream, true, closed, nullptr);
    }
    // httplib ends its chunked responses (the change streams) once this is no longer a socket.
    static void markServing(httplib::Server& routes, int socket) { (routes.*(&RoutesAccess::svr_sock_)) = socket; }
};

// Converts a remaining wait for poll(). It rounds up, so 1.2 ms becomes 2 and the caller does not
// spin through the last fraction; a passed deadline gives 0, since a negative value would wait for
// ever. Waits are cut at 60 s, so callers must loop and compute the remainder again.
int timeoutMs(nanoseconds left)
{
    if (left <= nanoseconds::zero()) {
        return 0;
    }
    auto const ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Answers a refused request. What the peer already sent is read away first (a bounded amount), so that the close
// does not reset the connection before the peer has read the answer.
void refuse(int fd, int status, char const* reason)
{
    char scratch[4096];
    // MSG_DONTWAIT ends the loop as soon as nothing more has arrived, so a slow peer cannot hold
    // up the gathering thread. The bound does the same for a peer that keeps sending.
    for (std::size_t drained = 0; drained < 256 * 1024;) {
        auto const count = ::recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT);
        if (count <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(count);
    }
    auto const text
        = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The length stays the same, so offsets found in the lowered copy are valid in the original. The
// lambda takes unsigned char because tolower is undefined for negative values.
std::string lowerAscii(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of the Content-Length header in a complete head; nothing when absent, -1 when unreadable.
std::optional<long long> contentLength(std::string const& head)
{
    auto const lower = lowerAscii(head);
    // The leading line break makes the name match only at the start of a header line, never inside
    // the request line or another value. The 17 below is the length of this pattern.
    auto const at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto position = at + 17;
    while (position < lower.size() && (lower[position] == ' ' || lower[position] == '\t')) {
        ++position;
    }
    long long value = 0;
    std::size_t digits = 0;
    for (; position < lower.size() && std::isdigit(static_cast<unsigned char>(lower[position])); ++position, ++digits) {
        // Checked before multiplying: value is at most 2^40 here, so ten times that plus a digit
        // still fits a long long.
        if (value > (1LL << 40)) {
            return -1;
        }
        value = value * 10 + (lower[position] - '0');
    }
    return digits == 0 ? std::optional(-1LL) : std::optional(value);
}

// The target of a request line ("GET /fragment?surface=main HTTP/1.1"); empty when there is none.
std::string requestTarget(std::string const& received)
{
    // Without two spaces the target is empty, and that empty string is what `admits_` then gets to
    // judge.
    auto const firstSpace = received.find(' ');
    auto const secondSpace = firstSpace == std::string::npos ? std::string::npos : received.find(' ', firstSpace + 1);
    return secondSpace == std::string::npos ? std::string()
                                            : received.substr(firstSpace + 1, secondSpace - firstSpace - 1);
}

// Takes the Accept-Encoding lines out of a complete head. httplib compresses an answer whenever the browser offers
// an encoding, which on loopback costs a frame's worth of CPU on every change and saves nothing.
void dropAcceptEncoding(std::string& received, std::size_t headEnd)
{
    // Only the head is lowered and searched, so a body that happens to contain the same words
    // stays untouched.
    auto const lower = lowerAscii(received.substr(0, headEnd));
    std::string kept;
    kept.reserve(received.size());
    std::size_t lineStart = 0;
    while (lineStart < headEnd) {
        auto lineEnd = lower.find("\r\n", lineStart);
        // lineEnd moves past the line break, so a dropped line takes its break with it and the
        // remaining lines stay well formed. It never passes headEnd.
        lineEnd = lineEnd == std::string::npos || lineEnd + 2 > headEnd ? headEnd : lineEnd + 2;
        // The request line, at offset 0, is kept whatever it says; 16 is the length of the header
        // name with its colon.
        if (lineStart == 0 || lower.compare(lineStart, 16, "accept-encoding:") != 0)
            kept.append(received, lineStart, lineEnd - lineStart);
        lineStart = lineEnd;
    }
    // Appends the body bytes already gathered. The caller's headEnd and requestEnd still describe
    // the old text afterwards, which is harmless since ConnectionStream uses only the size of
    // `received`.
    kept.append(received, headEnd);
    received = std::move(kept);
}

} // namespace

// An accepted socket, with what was read of its request and the time by which the request must be in.
struct LoopbackHttpServer::Connection {
    // Owned: the destructor closes it, so dropping a Connection anywhere ends the peer's
    // connection.
    int fd = -1;
    nanoseconds deadline {};
    std::string received;
    // 0 means not seen yet; a real value is at least 4, the length of the blank-line pattern.
    std::size_t headEnd = 0; // past the blank line, once seen
    bool admitted = false; // its request line carries the credentials
    // Size `received` must reach before dispatch: headEnd plus Content-Length. Set together with
    // headEnd.
    std::size_t requestEnd = 0;

    ~Connection()
    {
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
};

// A fixed set of threads serving one kind of request, with a bounded queue. Work still queued at stop is dropped.
class LoopbackHttpServer::Workers {
public:
    Workers(std::size_t threads, std::size_t queueLimit)
        : queueLimit_(queueLimit)
    {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }

    ~Workers() { stop(); }

    // Whether a worker took or queued it.
    bool tryPost(std::function<void()>& job)
    {
        {
            std::lock_guard lock(mutex_);
            // Counts waiting and running jobs against threads plus queue. With 2 threads and a
            // limit of 3 the sixth job is refused; with a limit of 0 a job is taken only when a
            // thread is free for it.
            if (stopped_ || jobs_.size() + busy_ >= threads_.size() + queueLimit_) {
                return false;
            }
            // The job is moved from only on success, so after a refusal the caller still holds it
            // and what it captured.
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

    // Running jobs are waited for, not interrupted, so whatever they block on has to be ended
    // first. Must not be called from a job, as a thread cannot join itself.
    void stop()
    {
        // Declared outside the locked block so that the dropped jobs, and the connections they
        // hold, are destroyed without the mutex held.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(jobs_);
        }
        ready_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
                // Tested before the queue, so a stopping worker takes no further job.
                if (stopped_) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
            }
            job();
            // Releases the job's captures before the worker counts as free and outside the lock,
            // since this may close a socket.
            job = nullptr;
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }

    std::size_t const queueLimit_;
    std::mutex mutex_; // guards: jobs_, busy_, stopped_
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

namespace {

// httplib's view of one connection: the request already gathered first, then the socket, every read bounded by
// the connection's deadline and every write by the write time-out; a stop of the server ends both waits at once.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(LoopbackHttpServer::Connection& connection, Clock& clock, nanoseconds writeTimeout, int stopFd)
        : connection_(connection)
        , clock_(clock)
        , writeTimeout_(writeTimeout)
        , stopFd_(stopFd)
    {
    }

    bool is_readable() const override
    {
        // Gathered bytes count as readable without asking the socket, which may have nothing more
        // to deliver.
        return offset_ < connection_.received.size() || waitFor(POLLIN, connection_.deadline);
    }
    // Each call starts a new time-out, so the limit applies to one stall of the peer and not to
    // the whole response; a long change stream can outlive it.
    bool is_writable() const override { return waitFor(POLLOUT, clock_.uptime() + writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override
    {
        // Hands out the gathered bytes across as many calls as needed, and never mixes them with
        // socket data in one call.
        if (offset_ < connection_.received.size()) {
            auto const count = std::min(size, connection_.received.size() - offset_);
            std::copy_n(connection_.received.data() + offset_, count, ptr);
            offset_ += count;
            return static_cast<ssize_t>(count);
        }
        for (;;) {
            if (!waitFor(POLLIN, connection_.deadline)) {
                return -1;
            }
            // The socket is non-blocking, so a wake-up without data gives EAGAIN and goes back to
            // waiting under the same deadline. A return of 0 means the peer has closed.
            auto const count = ::recv(connection_.fd, ptr, size, 0);
            if (count >= 0 || (errno != EAGAIN && errno != EINTR)) {
                return count;
            }
        }
    }

    // Sends at once when the socket has room, so that a short last answer still goes out while the server stops.
    ssize_t write(char const* ptr, size_t size) override
    {
        for (;;) {
            auto const count = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count >= 0 || (errno != EAGAIN && errno != EINTR)) {
                return count;
            }
            if (!is_writable()) {
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, ip, port); }
    socket_t socket() const override { return connection_.fd; }

private:
    // Whether the socket became ready before `until` (in the clock's uptime) and before a stop.
    bool waitFor(short events, nanoseconds until) const
    {
        // Loops because poll may be interrupted or cut short by the cap in timeoutMs; the time
        // left is computed anew each round, so neither extends the wait.
        for (;;) {
            auto const left = until - clock_.uptime();
            if (left <= nanoseconds::zero()) {
                return false;
            }
            pollfd fds[2] { { connection_.fd, events, 0 }, { stopFd_, POLLIN, 0 } };
            int const ready = ::poll(fds, 2, timeoutMs(left));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // The stop is looked at first and wins even when the socket is ready too.
            if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
            if (ready > 0) {
                // A hang-up or error counts as ready, so that the following recv or send reports
                // it instead of the wait running to its end.
                return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
            }
        }
    }

    // Shared by the peer and local lookups, which have the same parameters. When either step
    // fails, ip and port keep the caller's values.
    template <class Lookup>
    void addressOf(Lookup lookup, std::string& ip, int& port) const
    {
        sockaddr_in address {};
        socklen_t length = sizeof(address);
        char text[INET_ADDRSTRLEN] = {};
        if (lookup(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) != nullptr) {
            ip = text;
            port = ntohs(address.sin_port);
        }
    }

    LoopbackHttpServer::Connection& connection_;
    Clock& clock_;
    nanoseconds writeTimeout_;
    int stopFd_;
    std::size_t offset_ = 0;
};

} // namespace

LoopbackHttpServer::LoopbackHttpServer(httplib::Server& routes, Clock& clock, PageServerLimits limits,
    std::function<RequestKind(std::string const&)> kindOf, std::function<bool(std::string const&)> admits)
    : routes_(routes)
    , clock_(clock)
    , limits_(limits)
    , kindOf_(std::move(kindOf))
    , admits_(std::move(admits))
{
    // Gives httplib the same body cap, which also covers a body whose size the head does not
    // declare and gather() therefore cannot check.
    routes_.set_payload_max_length(limits_.bodyBytes);
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

bool LoopbackHttpServer::start()
{
    // Created first because both the gathering thread and every ConnectionStream poll its read
    // end.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        stopPipe_[0] = stopPipe_[1] = -1;
        return false;
    }
    // Non-blocking, because acceptNew() accepts until the call fails and would otherwise hang once
    // no connection is pending.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left at 0, so the system picks a free one and getsockname reads it back into
    // `address`. On failure stop() closes whatever was opened; the pools are still null and are
    // skipped.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener_, 64) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        stop();
        return false;
    }
    port_ = ntohs(address.sin_port);
    RoutesAccess::markServing(routes_, listener_);
    streams_ = std::make_unique<Workers>(limits_.streamWorkers, 0); // a stream that finds no worker is refused
    pages_ = std::make_unique<Workers>(limits_.pageWorkers, limits_.queuedRequests);
    others_ = std::make_unique<Workers>(limits_.otherWorkers, limits_.queuedRequests);
    // Started last: dispatch() dereferences the pools without a check.
    gatherer_ = std::thread([this] { acceptAndGather(); });
    return true;
}

// Can be repeated, and also cleans up after a failed start(), since each step checks what exists.
// Must not run on the gathering thread or a worker, both of which it joins.
void LoopbackHttpServer::stop()
{
    if (stopPipe_[1] >= 0) {
        char const stop = 'x';
        (void)!::write(stopPipe_[1], &stop, 1); // never read: every later wait sees it too
    }
    RoutesAccess::markServing(routes_, INVALID_SOCKET);
    // Joined before the pools go, as this thread is the one that posts to them.
    if (gatherer_.joinable()) {
        gatherer_.join();
    }
    for (auto* workers : { &streams_, &pages_, &others_ }) {
        if (*workers) {
            (*workers)->stop();
            workers->reset();
        }
    }
    // Closed only now, because workers poll the pipe's read end until they are joined, and a
    // closed descriptor's number could be reused.
    for (int* fd : { &listener_, &stopPipe_[0], &stopPipe_[1] }) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void LoopbackHttpServer::acceptAndGather()
{
    std::vector<std::unique_ptr<Connection>> waiting;
    for (;;) {
        // Rebuilt each round: stop pipe, listener, then the waiting connections in order, so
        // waiting[i] belongs to fds[i + 2].
        std::vector<pollfd> fds { { stopPipe_[0], POLLIN, 0 }, { listener_, POLLIN, 0 } };
        int timeout = -1;
        if (!waiting.empty()) {
            auto const now = clock_.uptime();
            for (auto const& connection : waiting) {
                fds.push_back({ connection->fd, POLLIN, 0 });
                int const left = timeoutMs(connection->deadline - now);
                // The nearest deadline decides the wait: with 300 ms and 80 ms left, poll wakes
                // after 80. With nobody waiting it stays -1 and poll sleeps until something
                // happens.
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
        }
        int const ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return; // the connections still waiting close with `waiting`
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (fds[i + 2].revents != 0 && gather(waiting[i])) {
                // Leaves a null in place instead of erasing, so the remaining indexes keep
                // matching `fds`. After a dispatch the pointer is already null.
                waiting[i].reset();
            }
        }
        std::erase(waiting, nullptr);
        // Runs after gathering, so a request whose last bytes were ready in this round is still
        // served at its deadline.
        dropLate(waiting);
        if ((fds[1].revents & POLLIN) != 0) {
            // Comes last because it adds and removes entries of `waiting`, which would break the
            // match with `fds`.
            acceptNew(waiting);
        }
    }
}

void LoopbackHttpServer::dropLate(std::vector<std::unique_ptr<Connection>>& waiting)
{
    if (waiting.empty()) {
        return;
    }
    auto const now = clock_.uptime();
    // Keeps the order of those that stay, which acceptNew() relies on to find the oldest. The
    // refusal goes out before the erase closes the socket.
    std::erase_if(waiting, [&](auto const& connection) {
        if (now < connection->deadline) {
            return false;
        }
        refuse(connection->fd, 408, "Request Timeout");
        return true;
    });
}

void LoopbackHttpServer::acceptNew(std::vector<std::unique_ptr<Connection>>& waiting)
{
    for (;;) {
        int const fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // Only connections still being gathered count here; those handed to workers have left the
        // list.
        if (waiting.size() >= limits_.waitingConnections) {
            // `waiting` is in the order of arrival: the oldest stranger goes.
            auto const stranger
                = std::find_if(waiting.begin(), waiting.end(), [](auto const& c) { return !c->admitted; });
            if (stranger == waiting.end()) {
                refuse(fd, 503, "Service Unavailable");
                continue;
            }
            // Closes the evicted connection without an answer.
            waiting.erase(stranger);
        }
        connection->deadline = clock_.uptime() + limits_.requestDeadline;
        waiting.push_back(std::move(connection));
    }
}

// Reads until the socket is empty or the request is settled. After a true result the pointer may
// be null, because dispatch() took the connection.
bool LoopbackHttpServer::gather(std::unique_ptr<Connection>& connection)
{
    char buffer[4096];
    for (;;) {
        auto const count = ::recv(connection->fd, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        }
        if (count <= 0) {
            return true; // the peer left before the end of its request
        }
        connection->received.append(buffer, static_cast<std::size_t>(count));
        if (!connection->admitted) {
            bool refused = false;
            if (!checkRequestLine(*connection, refused)) {
                if (refused) {
                    return true;
                }
                if (connection->received.size() > limits_.headerBytes) {
                    refuse(connection->fd, 431, "Request Header Fields Too Large");
                    return true;
                }
                // Goes back to recv, which returns false through EAGAIN when nothing more has
                // arrived; what was read stays in `received` for the next call.
                continue;
            }
        }
        if (connection->headEnd == 0) {
            auto const blank = connection->received.find("\r\n\r\n");
            // A complete head over the cap also lands here: `received` is then longer than the cap
            // as well, so it gets the 431 below and never loops.
            if (blank == std::string::npos || blank + 4 > limits_.headerBytes) {
                if (connection->received.size() > limits_.headerBytes) {
                    refuse(connection->fd, 431, "Request Header Fields Too Large");
                    return true;
                }
                continue;
            }
            connection->headEnd = blank + 4;
            auto const length = contentLength(connection->received.substr(0, connection->headEnd));
            if (length && (*length < 0 || static_cast<unsigned long long>(*length) > limits_.bodyBytes)) {
                refuse(connection->fd, *length < 0 ? 400 : 413, *length < 0 ? "Bad Request" : "Payload Too Large");
                return true;
            }
            // A head of 200 bytes with Content-Length 50 gives 250. Without the header the request
            // counts as complete at its head, and any body is read by the worker through
            // ConnectionStream, under the same deadline.
            connection->requestEnd = connection->headEnd + static_cast<std::size_t>(length.value_or(0));
        }
        if (connection->received.size() >= connection->requestEnd) {
            dispatch(std::move(connection));
            return true;
        }
    }
}

bool LoopbackHttpServer::checkRequestLine(Connection& connection, bool& refused)
{
    auto const lineEnd = connection.received.find("\r\n");
    if (lineEnd == std::string::npos) {
        return false;
    }
    // Judges the first line alone, so later bytes cannot become part of the target.
    if (!admits_(requestTarget(connection.received.substr(0, lineEnd)))) {
        refuse(connection.fd, 403, "Forbidden");
        refused = true;
        return false;
    }
    // From here on the connection can no longer be evicted for a newcomer, only time out or be
    // refused.
    connection.admitted = true;
    return true;
}

void LoopbackHttpServer::dispatch(std::unique_ptr<Connection> connection)
{
    auto const kind = kindOf_(requestTarget(connection->received));
    auto& workers = kind == RequestKind::stream ? *streams_ : kind == RequestKind::page ? *pages_ : *others_;
    int const fd = connection->fd;
    // std::function needs a copyable callable, which a captured unique_ptr would prevent. This
    // local reference also keeps the socket open for the 503 when the post fails.
    std::shared_ptr<Connection> shared = std::move(connection);
    std::function<void()> job = [this, shared] { serve(*shared); };
    if (!workers.tryPost(job)) {
        refuse(fd, 503, "Service Unavailable");
    }
}

// Runs on a worker. The socket closes when the job and dispatch() have both let go of the
// connection, so nothing here closes it.
void LoopbackHttpServer::serve(Connection& connection)
{
    dropAcceptEncoding(connection.received, connection.headEnd);
    ConnectionStream stream(connection, clock_, limits_.writeTimeout, stopPipe_[0]);
    RoutesAccess::process(routes_, stream);
}

} // namespace lumora::ui::detail
