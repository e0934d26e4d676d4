/*
 * Runs one TLS WebSocket client connection on its own I/O thread and hands the results to
 * coroutines. Public calls post their work to that thread, which owns the stream, the queues and
 * the state, so these need no lock; a Completion is shared between threads and has a mutex.
 * Opening goes through resolve, secure and upgrade. After that, sends leave one at a time from a
 * queue, and a read runs only for a receive. Errors, timeouts and closes all end in fail(), which
 * keeps the first failure and gives it to the waiters. shutdown() must run before a started
 * Connection is destroyed, because it joins the thread.
 */
#include "platform/net/WebSocket.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/detail/TrustedCertificates.hpp"
#include "runtime/Errors.hpp"
#include "runtime/detail/RootState.hpp"

namespace lumora::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Kind = WebSocketError::Kind;

// How long a closing connection waits for the peer's close before the object's end cuts it.
constexpr std::chrono::milliseconds closingGrace { 500 };
// The close handshake of a connection that goes on living.
constexpr std::chrono::seconds closeHandshakeLimit { 5 };
// The most one read adds to the buffer, so a message is found too large at most this far past the
// limit.
constexpr std::size_t readPieceBytes = 64 * 1024;

// A Connection holds two of these: the one from the URL, which names the server in TLS and in the
// upgrade request, and the one that is really dialled.
struct Address {
    std::string host;
    std::uint16_t port = 443;
    std::string target = "/";
};

// Five digits at most keep stoul far from overflow. "00443" gives 443, while "0", "65536", "+80"
// and an empty text give nothing.
std::optional<std::uint16_t> portNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    auto const value = std::stoul(std::string(digits));
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<Address> parseSecureAddress(std::string_view url)
{
    constexpr std::string_view scheme = "wss://";
    if (url.size() < scheme.size() || !equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    auto rest = url.substr(scheme.size());
    // The fragment goes first, so that a slash inside it is not taken for the start of the path.
    rest = rest.substr(0, rest.find('#'));
    auto const pathStart = rest.find_first_of("/?");
    auto const authority = rest.substr(0, pathStart);
    Address address;
    if (pathStart != std::string_view::npos) {
        address.target
            = rest[pathStart] == '?' ? "/" + std::string(rest.substr(pathStart)) : std::string(rest.substr(pathStart));
    }
    // User information and bracketed IPv6 hosts are refused, not skipped, so nothing in the
    // authority is silently dropped.
    if (authority.empty() || authority.find('@') != std::string_view::npos || authority.front() == '[') {
        return std::nullopt;
    }
    auto const colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    // A colon promises a port: "host:" is refused instead of falling back to 443, and "host:1:2"
    // fails because the port text is then "1:2".
    if (colon != std::string_view::npos) {
        auto const port = portNumber(authority.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        address.port = *port;
    }
    if (address.host.empty()
        || address.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
            != std::string::npos) {
        return std::nullopt;
    }
    return address;
}

// The value of a completion that only reports success, since a variant cannot hold void.
struct Done { };

// One awaited result, shared by the I/O thread, a stop of the waiting task and the waiting frame: the first
// completion wins and posts the frame's continuation to `home`.
template <typename T>
struct Completion {
    using Result = std::variant<std::monostate, T, std::exception_ptr>;

    explicit Completion(Executor& home)
        : home(home)
    {
    }

    // Returns whether this value became the result. Callers with something to lose, such as a
    // received message, keep it when the answer is false.
    bool complete(Result value)
    {
        // Posts under the lock: a losing completion (the stop of a task about to be destroyed, with its executor)
        // must not return while the winner still holds a continuation for that executor.
        std::lock_guard lock(mutex);
        if (done) {
            return false;
        }
        done = true;
        result = std::move(value);
        // There is no resumption when await_suspend completes the state itself: the frame then
        // simply goes on, and a post would resume it a second time.
        if (resumption) {
            home.post(std::move(resumption).intoFunction());
        }
        return true;
    }

    // Held by reference, so the executor must outlive each wait that may still post to it.
    Executor& home;
    std::mutex mutex;
    // guards: resumption, result, done
    lumora::detail::Resumption resumption;
    Result result;
    bool done = false;
};

// Suspends a coroutine until its Completion has a result. `start` receives the shared state and
// passes it to the connection. A stop request completes the same state with CancelledError, so a
// cancelled wait ends without waiting for the network.
template <typename T>
class CompletionAwaiter {
public:
    using State = Completion<T>;
    using Start = std::function<void(std::shared_ptr<State>)>;

    CompletionAwaiter(Executor& home, Start start)
        : state_(std::make_shared<State>(home))
        , start_(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }

    template <lumora::detail::ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        auto token = self.promise().token();
        // A task already stopped never starts the operation. Returning false resumes the frame at
        // once, and await_resume throws the CancelledError.
        if (token.stop_requested()) {
            state_->complete(std::make_exception_ptr(CancelledError {}));
            return false;
        }
        {
            // The resumption must be in place before the stop callback is registered, because that
            // callback can run during its own construction. A completion that found no resumption
            // would leave the frame suspended for good.
            std::lock_guard lock(state_->mutex);
            state_->resumption = lumora::detail::Resumption::of(self);
        }
        onStop_.emplace(token, OnStop { state_ });
        // From here the frame may resume on another thread: only locals are used.
        auto start = std::move(start_);
        start(state_);
        return true;
    }

    T await_resume()
    {
        // Destroying the callback waits for one that is running on another thread, so none is
        // still at work when the result is moved out.
        onStop_.reset();
        if (auto const* error = std::get_if<std::exception_ptr>(&state_->result)) {
            std::rethrow_exception(*error);
        }
        return std::move(std::get<T>(state_->result));
    }

private:
    // Owns a share of the state, so it stays valid whatever happens to the awaiter's own pointer.
    // It ends only the wait; work already given to the connection goes on.
    struct OnStop {
        std::shared_ptr<State> state;
        void operator()() const noexcept { state->complete(std::make_exception_ptr(CancelledError {})); }
    };

    std::shared_ptr<State> state_;
    Start start_;
    std::optional<std::stop_callback<OnStop>> onStop_;
};

} // namespace

// Everything below runs on the I/O thread, but the constructor, the posts of the public calls and the shutdown.
class WebSocket::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ssl::context context, Address address, Address dial, WebSocketRequest request, Executor& completions)
        : context_(std::move(context))
        , address_(std::move(address))
        , dial_(std::move(dial))
        , request_(std::move(request))
        , completions_(completions)
    {
    }

    Executor& completions() { return completions_; }

    void start()
    {
        // The thread can start before there is any work, since work_ keeps run() from returning.
        // The posted step holds a share of the connection, which is why the object must already be
        // owned by a shared_ptr.
        thread_ = std::thread([this] { io_.run(); });
        asio::post(io_, [self = shared_from_this()] { self->resolve(); });
    }

    // Ends the connection and blocks until the I/O thread is done. Call it from another thread, as
    // a thread cannot join itself. Capturing plain `this` is enough here because the join comes
    // before the members go away.
    void shutdown()
    {
        asio::post(io_, [this] {
            if (state_ == State::closed) {
                return;
            }
            if (state_ == State::open && !closeQueued_) {
                queueClose(websocket::close_code::going_away);
            }
            if (state_ == State::connecting) {
                fail(closedError("the connection was abandoned"));
                return;
            }
            // The limit also covers a close asked for earlier, and one still waiting behind a
            // write in flight. When the close finishes first, fail() cancels the timer.
            graceTimer_.expires_after(closingGrace);
            graceTimer_.async_wait([this](beast::error_code ec) {
                if (!ec) {
                    fail(closedError("the peer did not answer the close"));
                }
            });
        });
        // Without the guard, run() returns as soon as the last pending handler has finished; with
        // it, the join below would never end.
        work_.reset();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void whenConnected(std::shared_ptr<Completion<Done>> waiter)
    {
        asio::post(io_, [this, waiter = std::move(waiter)] {
            if (state_ == State::connecting) {
                connectWaiters_.push_back(waiter);
            } else if (state_ == State::closed) {
                // A wait that begins after the end gets the stored failure, so late callers learn
                // the original cause.
                waiter->complete(failure_);
            } else {
                waiter->complete(Done {});
            }
        });
    }

    void send(std::string text, std::shared_ptr<Completion<Done>> waiter)
    {
        asio::post(io_, [this, text = std::move(text), waiter = std::move(waiter)]() mutable {
            if (state_ == State::closed) {
                waiter->complete(failure_);
                return;
            }
            // Once a close is queued no text may follow it. The answer names the reason when this
            // side closes over a failure, such as a message that was too large.
            if (closeQueued_) {
                waiter->complete(closingReason_ ? closingReason_ : closedError("the connection is closing"));
                return;
            }
            // Texts sent while connecting are queued too, and upgrade() starts them. Cancelling
            // the waiting task does not withdraw the text: it is still written, and its later
            // completion is ignored.
            writes_.push_back({ std::move(text), std::nullopt, std::move(waiter) });
            pumpWrites();
        });
    }

    void receive(std::shared_ptr<Completion<WebSocketMessage>> waiter)
    {
        asio::post(io_, [this, waiter = std::move(waiter)] {
            // Looked at before the state, so a message that had fully arrived is still delivered
            // after the connection has ended.
            if (unclaimed_) {
                // Passes a copy: if this waiter was cancelled in the meantime, the message stays
                // for the next receive.
                if (waiter->complete(*unclaimed_)) {
                    unclaimed_.reset();
                }
                return;
            }
            if (state_ == State::closed || closingReason_) {
                waiter->complete(state_ == State::closed ? failure_ : closingReason_);
                return;
            }
            // May replace a cancelled waiter whose read is still running. startRead() then does
            // nothing, and the message of that read goes to the new waiter.
            readWaiter_ = waiter;
            startRead();
        });
    }

    void close(std::uint16_t code)
    {
        asio::post(io_, [this, code] {
            if (state_ == State::connecting) {
                fail(closedError("closed before the connection opened"));
            } else if (state_ == State::open && !closeQueued_) {
                queueClose(code);
            }
        });
    }

private:
    // While connecting, sends and receives are accepted and wait. Once closed, failure_ is set and
    // new calls are answered with it.
    enum class State { connecting, open, closed };

    // Either a text with its waiter, or a close code with an empty text and a null `done`. Code
    // that walks the queue must allow for that null.
    struct Write {
        std::string text;
        std::optional<std::uint16_t> closeCode;
        std::shared_ptr<Completion<Done>> done;
    };

    std::exception_ptr error(Kind kind, std::string detail) const
    {
        return std::make_exception_ptr(WebSocketError(kind, request_.url, std::move(detail)));
    }
    std::exception_ptr closedError(std::string detail) const { return error(Kind::closed, std::move(detail)); }

    // A step of the opening failed: the limit's timer may be the cause.
    void failOpening(Kind kind, beast::error_code ec)
    {
        fail(timedOut_ ? error(Kind::timedOut, "no connection within the limit") : error(kind, ec.message()));
    }

    // First step of opening; each step starts the next from its handler. One timer spans them all
    // and is cancelled when the connection opens or fails.
    void resolve()
    {
        connectTimer_.expires_after(request_.connectTimeout);
        connectTimer_.async_wait([this](beast::error_code ec) {
            if (!ec && state_ == State::connecting) {
                // The timer does not report the failure itself. It marks the cause and breaks off
                // the pending step, whose handler then reaches failOpening() and reports timedOut
                // instead of the cancellation.
                timedOut_ = true;
                resolver_.cancel();
                beast::get_lowest_layer(stream_).close();
            }
        });
        resolver_.async_resolve(
            dial_.host, std::to_string(dial_.port), [this](beast::error_code ec, tcp::resolver::results_type results) {
                if (ec) {
                    return failOpening(Kind::nameNotResolved, ec);
                }
                beast::get_lowest_layer(stream_).async_connect(
                    results, [this](beast::error_code ec, tcp::endpoint const&) {
                        if (ec) {
                            return failOpening(Kind::cannotConnect, ec);
                        }
                        beast::error_code ignored;
                        // A failure here costs only some delay, so it does not end the connection.
                        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
                        secure();
                    });
            });
    }

    void secure()
    {
        auto& tls = stream_.next_layer();
        // SNI names the address's host, whatever the connection was mapped to.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), address_.host.c_str())) {
            return fail(error(Kind::tlsFailure, "the server name cannot be sent"));
        }
        tls.set_verify_mode(ssl::verify_peer);
        // The certificate must match the host of the URL, not the one dialled, so a mapped
        // connection still has to prove that it is the server asked for.
        tls.set_verify_callback(ssl::host_name_verification(address_.host));
        tls.async_handshake(ssl::stream_base::client, [this](beast::error_code ec) {
            if (ec) {
                return failOpening(Kind::tlsFailure, ec);
            }
            upgrade();
        });
    }

    void upgrade()
    {
        // Our own limit applies first (see readMore); this one bounds a single frame header's claim.
        stream_.read_message_max(2 * maximumMessageBytes);
        websocket::stream_base::timeout limits {};
        limits.handshake_timeout = closeHandshakeLimit;
        if (request_.idleTimeout.count() > 0) {
            limits.idle_timeout = request_.idleTimeout;
            limits.keep_alive_pings = true;
        } else {
            limits.idle_timeout = websocket::stream_base::none();
            limits.keep_alive_pings = false;
        }
        stream_.set_option(limits);
        // Runs on the upgrade request before it is sent. An empty name adds no header; otherwise
        // set() replaces a field of the same name.
        stream_.set_option(websocket::stream_base::decorator(
            [name = request_.headerName, value = request_.headerValue](websocket::request_type& upgrade) {
                upgrade.erase(beast::http::field::user_agent);
                if (!name.empty()) {
                    upgrade.set(name, value);
                }
            }));
        // The default port is left out of the Host field: 443 gives "host", 8443 gives
        // "host:8443".
        auto host = address_.port == 443 ? address_.host : address_.host + ":" + std::to_string(address_.port);
        stream_.async_handshake(upgradeResponse_, host, address_.target, [this](beast::error_code ec) {
            // The server answered, but not with an upgrade. Its status goes into the error, so a
            // 401 can be told from a network fault.
            if (ec == websocket::error::upgrade_declined) {
                auto const status = static_cast<int>(upgradeResponse_.result_int());
                return fail(std::make_exception_ptr(
                    WebSocketError(Kind::handshakeRefused, request_.url, "status " + std::to_string(status), status)));
            }
            if (ec) {
                return failOpening(Kind::transport, ec);
            }
            connectTimer_.cancel();
            state_ = State::open;
            // The list is emptied before the waiters are completed, so a waiter is answered from
            // it once. The two calls below then serve the sends and the receive that came in while
            // connecting.
            for (auto& waiter : std::exchange(connectWaiters_, {})) {
                waiter->complete(Done {});
            }
            pumpWrites();
            startRead();
        });
    }

    // Starts a read only when a receive waits and none is running. So at most one message is ever
    // held unclaimed, and a slow consumer holds the peer back instead of filling memory.
    void startRead()
    {
        if (state_ != State::open || reading_ || !readWaiter_ || closeQueued_) {
            return;
        }
        reading_ = true;
        readMore();
    }

    // The message is read in pieces so that one past the limit is refused at the limit, with a close frame of its
    // own, whatever the peer goes on sending.
    void readMore()
    {
        stream_.async_read_some(buffer_, readPieceBytes, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                reading_ = false;
                return fail(readError(ec));
            }
            // The buffer keeps the pieces of the current message, so its size is the message's
            // size so far. Exactly 1048576 bytes still pass; one more is refused, even if the
            // message has not ended.
            if (buffer_.size() > maximumMessageBytes) {
                reading_ = false;
                buffer_.consume(buffer_.size());
                // Set before the close is queued, because the end of the close passes this reason
                // to fail(). Later calls then see tooLarge and not a plain close.
                closingReason_
                    = error(Kind::tooLarge, "a message above " + std::to_string(maximumMessageBytes) + " bytes");
                if (auto waiter = std::exchange(readWaiter_, nullptr)) {
                    waiter->complete(closingReason_);
                }
                if (!closeQueued_) {
                    queueClose(websocket::close_code::too_big);
                }
                return;
            }
            if (!stream_.is_message_done()) {
                return readMore();
            }
            reading_ = false;
            WebSocketMessage message { stream_.got_text() ? WebSocketMessage::Kind::text
                                                          : WebSocketMessage::Kind::binary,
                beast::buffers_to_string(buffer_.data()) };
            buffer_.consume(buffer_.size());
            auto waiter = std::exchange(readWaiter_, nullptr);
            // A waiter cancelled meanwhile leaves the message to the next receive.
            if (!waiter || !waiter->complete(message)) {
                unclaimed_ = std::move(message);
            }
        });
    }

    // The order of the tests matters: a reason of our own comes before whatever error the closing
    // stream gives, and after a close was queued a broken transport counts as closed, not as a
    // fault.
    std::exception_ptr readError(beast::error_code ec) const
    {
        if (closingReason_) {
            return closingReason_;
        }
        if (ec == websocket::error::closed) {
            return closedError("closed with code " + std::to_string(stream_.reason().code));
        }
        if (ec == beast::error::timeout) {
            return error(Kind::timedOut, "the peer went silent");
        }
        if (closeQueued_) {
            return closedError(ec.message());
        }
        return error(Kind::transport, ec.message());
    }

    // Callers check closeQueued_ first, so a second close is never queued. Texts not yet started
    // are given up and their waiters fail, which lets the close go out next.
    void queueClose(std::uint16_t code)
    {
        closeQueued_ = true;
        // The first entry of a running write must stay, since the stream still reads its text.
        // With three texts queued and the first in flight, two are dropped and the close becomes
        // the second entry.
        auto const keep = writing_ ? std::size_t { 1 } : std::size_t { 0 };
        while (writes_.size() > keep) {
            writes_.back().done->complete(closedError("the connection is closing"));
            writes_.pop_back();
        }
        writes_.push_back({ {}, code, nullptr });
        pumpWrites();
    }

    // Starts the front entry if nothing is being written. The stream allows one write at a time,
    // so each finished text calls this again and the queue drains in order.
    void pumpWrites()
    {
        if (state_ != State::open || writing_ || writes_.empty()) {
            return;
        }
        writing_ = true;
        auto& next = writes_.front();
        if (next.closeCode) {
            stream_.async_close(websocket::close_reason(*next.closeCode), [this](beast::error_code ec) {
                writing_ = false;
                writes_.pop_front();
                // The close handshake is over, with or without an error, and this ends the
                // connection. A receive still waiting gets its failure here, if its read has not
                // ended it already.
                fail(closingReason_ ? closingReason_ : closedError(ec ? ec.message() : "closed by this side"));
            });
            return;
        }
        stream_.text(true);
        // The stream's own idle limit runs only beside a read: a peer that stops reading would hold a send for good.
        auto const write = ++writeCount_;
        if (request_.idleTimeout.count() > 0) {
            writeTimer_.expires_after(request_.idleTimeout);
            writeTimer_.async_wait([this, write](beast::error_code ec) {
                // A timer that has already expired can no longer be cancelled. If write 7 ends
                // just then and write 8 begins, the handler for 7 finds the count at 8 and leaves
                // the new write alone.
                if (!ec && writing_ && write == writeCount_) {
                    fail(error(Kind::timedOut, "the peer stopped reading"));
                }
            });
        }
        stream_.async_write(asio::buffer(next.text), [this](beast::error_code ec, std::size_t) {
            writeTimer_.cancel();
            writing_ = false;
            // The waiter is moved out before the entry is removed, as it has to be completed
            // afterwards.
            auto done = std::move(writes_.front().done);
            writes_.pop_front();
            if (ec) {
                auto const failure = closeQueued_ ? closedError(ec.message()) : error(Kind::transport, ec.message());
                done->complete(failure);
                return fail(failure);
            }
            done->complete(Done {});
            pumpWrites();
        });
    }

    // The connection is over: every waiter gets the first failure, and the socket closes.
    void fail(std::exception_ptr failure)
    {
        // Closing the socket makes pending operations fail, and their handlers come back here.
        // This test keeps the first cause and makes the later calls harmless.
        if (state_ == State::closed) {
            return;
        }
        state_ = State::closed;
        failure_ = std::move(failure);
        connectTimer_.cancel();
        graceTimer_.cancel();
        writeTimer_.cancel();
        resolver_.cancel();
        for (auto& waiter : std::exchange(connectWaiters_, {})) {
            waiter->complete(failure_);
        }
        if (auto waiter = std::exchange(readWaiter_, nullptr)) {
            waiter->complete(failure_);
        }
        // The entry in flight is answered here too. When its handler completes it again, that
        // second result is ignored.
        for (auto& write : writes_) {
            if (write.done) {
                write.done->complete(failure_);
            }
        }
        // During a write the entries stay: the stream may still use the front text, and the
        // write's handler removes that entry itself.
        if (!writing_) {
            writes_.clear();
        }
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).close();
    }

    // Declared first and so destroyed last: the guard, resolver, stream and timers below all
    // depend on it. context_ likewise comes before stream_.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ { io_.get_executor() };
    ssl::context context_;
    Address const address_;
    Address const dial_;
    WebSocketRequest const request_;
    Executor& completions_;
    tcp::resolver resolver_ { io_ };
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> stream_ { io_, context_ };
    asio::steady_timer connectTimer_ { io_ };
    asio::steady_timer graceTimer_ { io_ };
    asio::steady_timer writeTimer_ { io_ };
    websocket::response_type upgradeResponse_;
    beast::flat_buffer buffer_;

    // The I/O thread's own state.
    State state_ = State::connecting;
    // Set by fail() and not changed afterwards; it answers the calls made once the state is
    // closed.
    std::exception_ptr failure_;
    bool timedOut_ = false;
    std::vector<std::shared_ptr<Completion<Done>>> connectWaiters_;
    std::shared_ptr<Completion<WebSocketMessage>> readWaiter_;
    bool reading_ = false;
    // A complete message whose receive was cancelled; the next receive takes it before any new
    // read starts.
    std::optional<WebSocketMessage> unclaimed_;
    // A deque, because adding or removing at its ends leaves the other entries in place, and a
    // running write refers to the text of the front one.
    std::deque<Write> writes_;
    bool writing_ = false;
    std::uint64_t writeCount_ = 0; // of the write the timer bounds
    bool closeQueued_ = false;
    std::exception_ptr closingReason_; // why this side closes, when it is a failure

    std::thread thread_;
};

// Checks the address and the configuration, prepares the trust store and picks the host to dial,
// all on the calling thread. Network failures do not show here; they reach the awaited calls.
std::unique_ptr<WebSocket> WebSocket::open(
    HttpClientConfiguration const& configuration, WebSocketRequest request, Executor& completions)
{
    auto address = parseSecureAddress(request.url);
    if (!address) {
        throw WebSocketError(Kind::invalidURL, request.url, "not a wss address");
    }
    configuration.validate();
    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    auto const& trustedHosts = configuration.extraTrustedCAHosts;
    // With an empty host list the extra authority counts for all hosts; otherwise only for a
    // listed host, compared whole and without regard to case. The URL's host decides, not the
    // mapped one.
    if (configuration.extraTrustedCAFile
        && (trustedHosts.empty() || std::any_of(trustedHosts.begin(), trustedHosts.end(), [&](std::string const& host) {
               return equalsIgnoringCase(host, address->host);
           }))) {
        auto const extra = detail::TrustedCertificates::load(*configuration.extraTrustedCAFile);
        extra->addTo(SSL_CTX_get_cert_store(context.native_handle()));
    }
    // A copy, so that a mapping changes only where the socket connects. The first mapping that
    // matches both host and port wins.
    auto dial = *address;
    for (auto const& mapping : configuration.connectTo) {
        if (equalsIgnoringCase(mapping.host, address->host) && mapping.port == address->port) {
            dial.host = mapping.targetHost;
            dial.port = mapping.targetPort;
            break;
        }
    }
    auto connection = std::make_shared<Connection>(
        std::move(context), std::move(*address), std::move(dial), std::move(request), completions);
    // Comes after make_shared because start() calls shared_from_this(), which throws in a
    // constructor.
    connection->start();
    return std::unique_ptr<WebSocket>(new WebSocket(std::move(connection)));
}

WebSocket::WebSocket(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

// Blocks until the I/O thread has ended. Waits still pending are completed with a failure before
// that, and their tasks resume on the completions executor.
WebSocket::~WebSocket() { connection_->shutdown(); }

// Each awaiter is named before its co_await: g++ 12 destroys a lambda temporary of a co_await expression twice.
Task<void> WebSocket::connected()
{
    // The coroutine keeps its own share, so the Connection outlives this WebSocket if the object
    // is destroyed while the task waits. The other awaited calls do the same.
    auto connection = connection_;
    CompletionAwaiter<Done> opened(
        connection->completions(), [connection](auto state) { connection->whenConnected(std::move(state)); });
    co_await opened;
}

Task<void> WebSocket::send(std::string text)
{
    auto connection = connection_;
    // The text moves from the frame into the start function and from there into the write queue,
    // without a copy on the way.
    CompletionAwaiter<Done> sent(connection->completions(), [connection, text = std::move(text)](auto state) mutable {
        connection->send(std::move(text), std::move(state));
    });
    co_await sent;
}

Task<WebSocketMessage> WebSocket::receive()
{
    auto connection = connection_;
    CompletionAwaiter<WebSocketMessage> received(
        connection->completions(), [connection](auto state) { connection->receive(std::move(state)); });
    co_return co_await received;
}

// Only posts the request and returns at once; the outcome shows in the waiting calls.
void WebSocket::close(std::uint16_t code) { connection_->close(code); }

} // namespace lumora::net
