#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/PageServerLimits.hpp"

namespace httplib {
class Server;
}

namespace lumora {
class Clock;
}

namespace lumora::ui::detail {

// What a request asks for, which decides the workers that serve it.
enum class RequestKind { stream, page, other };

// Serves HTTP/1.1 on 127.0.0.1 with httplib's routing. One thread accepts connections and gathers each request
// (head and sized body) under the header cap and the connection's deadline, so a slow or oversized request holds
// no worker; complete requests go to the workers of their kind, each kind with its own threads and a bounded queue,
// and get 503 when those are full. One request per connection.
//
// A request line whose target lacks the credentials is refused as soon as it is in, before its headers. When every
// place for connections still sending is taken, the oldest connection that has not yet shown its credentials makes
// room for the new one, so strangers holding connections never keep an authorised request out.
class LoopbackHttpServer {
public:
    // `routes` serves the requests; `kindOf` sorts them by their target (path and query); `admits` tells whether a
    // target carries the credentials. Both run on the gathering thread.
    LoopbackHttpServer(httplib::Server& routes, Clock& clock, PageServerLimits limits,
        std::function<RequestKind(std::string const& target)> kindOf,
        std::function<bool(std::string const& target)> admits);
    ~LoopbackHttpServer();
    LoopbackHttpServer(LoopbackHttpServer const&) = delete;
    LoopbackHttpServer& operator=(LoopbackHttpServer const&) = delete;

    // Binds a random port of 127.0.0.1 and starts serving; false when it cannot.
    bool start();
    // Ends every connection and joins every thread; waits of the workers on their sockets end at once.
    void stop();
    int port() const { return port_; }

    struct Connection;
    class Workers;

private:
    void acceptAndGather();
    void acceptNew(std::vector<std::unique_ptr<Connection>>& waiting);
    // Answers 408 to the connections whose request is not in by its deadline.
    void dropLate(std::vector<std::unique_ptr<Connection>>& waiting);
    // Whether the connection is done with gathering (handed over or refused).
    bool gather(std::unique_ptr<Connection>& connection);
    // Whether the request line is in and admitted; refuses the connection when it is in and not admitted.
    bool checkRequestLine(Connection& connection, bool& refused);
    void dispatch(std::unique_ptr<Connection> connection);
    void serve(Connection& connection);

    httplib::Server& routes_;
    Clock& clock_;
    PageServerLimits limits_;
    std::function<RequestKind(std::string const&)> kindOf_;
    std::function<bool(std::string const&)> admits_;
    int listener_ = -1;
    int stopPipe_[2] { -1, -1 };
    int port_ = 0;
    std::unique_ptr<Workers> streams_;
    std::unique_ptr<Workers> pages_;
    std::unique_ptr<Workers> others_;
    std::thread gatherer_;
};

} // namespace lumora::ui::detail
