/*
 * Runs an httplib server on a background thread and wraps each registered handler so that its
 * request can be recorded first. Routes are registered, then start() binds a port, launches the
 * thread and returns once the loop runs; the destructor undoes this. One mutex guards the record
 * and the release flag that stalled handlers wait on. The URL and client configuration helpers
 * describe how to reach the bound port, by host name through a mapping or directly.
 */
#include "accountservice/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace lumora::accountservice {

// Gives one value even if the request repeated the header, and nothing if it is absent, so an
// empty header differs from a missing one.
std::optional<std::string> RecordedRequest::header(std::string const& name) const
{
    auto found = headers.find(name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

LoopbackServer::LoopbackServer(std::vector<std::string> hostNames)
    : server_(std::make_unique<httplib::Server>())
    , hostNames_(std::move(hostNames))
{
}

LoopbackServer::LoopbackServer(CertificateAuthority const& authority)
    : server_(std::make_unique<httplib::SSLServer>(
        authority.serverCertificateFile().c_str(), authority.serverKeyFile().c_str()))
    , tls_(true)
    , hostNames_(authority.hostNames())
    , caFile_(authority.caCertificateFile())
{
    // The httplib constructor does not throw on a bad certificate or key; it only leaves the
    // server invalid.
    if (!server_->is_valid()) {
        throw std::runtime_error("loopback server: the TLS certificate or key was refused");
    }
}

LoopbackServer::~LoopbackServer()
{
    // Stalled handlers are freed first, since the listening thread ends only after its workers do
    // and the join would otherwise wait out their minute. Without a start() there is no thread to
    // join.
    releaseStalls();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LoopbackServer::route(std::string const& method, std::string const& pattern, Handler handler)
{
    // A joinable thread_ doubles as the mark that start() has run. The server's threads read the
    // route tables without a lock, so the tables must not change after that.
    if (thread_.joinable()) {
        throw std::logic_error("loopback server: routes must be registered before start()");
    }
    auto recorded = [this, handler = std::move(handler)](httplib::Request const& request, httplib::Response& response) {
        if (recording_) {
            // The lock ends before the handler runs. The mutex is not recursive, so a handler
            // calling requests() or stallUntilReleased() would otherwise deadlock.
            std::lock_guard lock(mutex_);
            requests_.push_back(
                { request.method, request.path, request.params, request.headers, request.body, request.target });
        }
        handler(request, response);
    };
    if (method == "GET") {
        server_->Get(pattern, recorded);
    } else if (method == "POST") {
        server_->Post(pattern, recorded);
    } else if (method == "PUT") {
        server_->Put(pattern, recorded);
    } else if (method == "PATCH") {
        server_->Patch(pattern, recorded);
    } else if (method == "DELETE") {
        server_->Delete(pattern, recorded);
    } else {
        throw std::invalid_argument("loopback server: no routes for method " + method);
    }
}

void LoopbackServer::start(int preferredPort)
{
    // Writing to a connection the client already closed must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Without the library's shared port: a second service (another run, one left over) would take half of this
    // one's connections, and a port in use would never be seen as such.
    server_->set_socket_options([](socket_t socket) {
        // Lets a restarted service take its port back while old connections on it still linger in
        // TIME_WAIT.
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A taken preferred port is no error: any free one is used instead, and callers learn which
    // from port(). Zero skips the attempt.
    if (preferredPort > 0 && server_->bind_to_port("127.0.0.1", preferredPort)) {
        port_ = preferredPort;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) {
        throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a loop that is already running: wait for it so the destructor cannot miss it.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string LoopbackServer::url(std::string const& path, std::optional<std::string> const& host) const
{
    std::string name = host.value_or(hostNames_.empty() ? "localhost" : hostNames_.front());
    return (tls_ ? "https://" : "http://") + name + path;
}

std::string LoopbackServer::directURL(std::string const& path) const
{
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

net::HttpClientConfiguration LoopbackServer::clientConfiguration() const
{
    net::HttpClientConfiguration configuration;
    configuration.extraTrustedCAFile = caFile_;
    configuration.useEnvironmentProxies = false;
    for (auto const& host : hostNames_) {
        configuration.connectTo.push_back(
            { host, static_cast<std::uint16_t>(tls_ ? 443 : 80), "127.0.0.1", static_cast<std::uint16_t>(port_) });
    }
    return configuration;
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::stallUntilReleased()
{
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a release that came before the wait. released_ is
    // never reset, so later stalls return at once.
    releasedChanged_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
}

void LoopbackServer::releaseStalls()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    releasedChanged_.notify_all();
}

int LoopbackServer::unusedPort()
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        throw std::runtime_error("unusedPort: no socket");
    }
    // The port is left at 0 so that the system picks a free one; getsockname then reads it back in
    // network byte order, hence the ntohs below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    if (!bound) {
        throw std::runtime_error("unusedPort: cannot bind 127.0.0.1");
    }
    // Bound but never listened on, then closed: connections to it are refused.
    return ntohs(address.sin_port);
}

} // namespace lumora::accountservice
