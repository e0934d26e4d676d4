/*
 * Carries out one HTTP request with libcurl and blocks until the exchange has ended. runExchange
 * builds a single-use Exchange, whose run() configures an easy handle, drives it and turns the
 * outcome into a returned head or an exception. Meanwhile libcurl calls back on the same thread:
 * header lines build head_, onHead sees it once the final head is complete, and wanted body bytes
 * then go to onBody. The callbacks share lastActivity_, from which the drive loop measures its
 * idle time-out, and handlerFailure_, which carries a handler's exception past libcurl.
 * checkSendable is a separate check that runExchange does not make itself.
 */
#include "platform/net/detail/CurlExchange.hpp"

#include "platform/net/InternalAddress.hpp"

#include "platform/net/HttpError.hpp"
#include "platform/net/detail/CurlGlobal.hpp"
#include "platform/net/detail/CurlUrl.hpp"

#include <curl/curl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

namespace lumora::net::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 127 may have.
bool isTokenCharacter(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return isTokenCharacter(c); });
}

// An empty value passes; configureHeaders has a special form for it. A line break would end the
// header early and start another, and a NUL would cut the text short when it is passed on as a C
// string.
bool isFieldValue(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// For "  a b \r\n" the first kept character is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters
// remain. Text made up of blanks gives an empty view. The result points into the caller's buffer.
std::string_view trimmedHeaderText(std::string_view text)
{
    auto const blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void append(List& list, std::string const& line)
{
    // libcurl copies the string, so a temporary line is fine. On failure the old list is untouched
    // and still owned by `list`.
    auto* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    // Appending to a non-empty list returns the same head pointer. Without the release, reset
    // would free the very list it is about to own.
    list.release();
    list.reset(grown);
}

// Groups libcurl's codes into the kinds callers tell apart; a code not listed becomes transport.
// run() looks at handler failures and stop requests first, so the codes those produce do not
// decide the kind.
HttpError::Kind curlErrorKind(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::Kind::invalidURL;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::Kind::nameNotResolved;
    // A proxy's name that does not resolve counts as a failed connection, because nameNotResolved
    // is kept for the target's own name.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Kind::cannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return HttpError::Kind::tlsFailure;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::Kind::cancelled;
    default:
        return HttpError::Kind::transport;
    }
}

struct AddressInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The numeric addresses `host` resolves to (an address literal gives itself); empty when it does not resolve.
std::vector<std::string> resolvedAddresses(std::string host)
{
    // URL hosts write IPv6 literals in brackets, which getaddrinfo does not accept: "[::1]"
    // becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Asking for one socket type stops getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    std::unique_ptr<addrinfo, AddressInfoDeleter> list(found);
    std::vector<std::string> addresses;
    for (auto const* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST yields the address as text without a reverse lookup. Entries that cannot
        // be converted and repeated addresses are left out.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0
            && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.emplace_back(text);
        }
    }
    return addresses;
}

// State of one transfer, reached from libcurl's callbacks on the calling thread.
class Exchange {
public:
    Exchange(HttpClientState const& state, std::string const& url, HttpRequest const& request,
        ExchangeHandlers const& handlers, std::stop_token stop)
        : state_(state)
        , url_(url)
        , request_(request)
        , handlers_(handlers)
        , stop_(std::move(stop))
    {
        // The request's own time-out wins over the configured default. Fractions are kept, so 0.25
        // becomes 250 milliseconds.
        double seconds = request.timeoutSeconds.value_or(state.configuration.defaultTimeoutSeconds);
        timeout_ = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    }

    ExchangeHead run();

private:
    void configure();
    void configureMethodAndBody();
    void configureHeaders();
    void configureConnection();
    void refuseInternalTarget();
    bool trustsExtraCertificates() const;
    CURLcode drive();
    [[noreturn]] void fail(HttpError::Kind kind, std::string detail) const;

    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(
        void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded);
    static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);

    void headerLine(std::string_view line);
    void noteActivity() { lastActivity_ = SteadyClock::now(); }

    // curl_easy_setopt is variadic and converts nothing, so the argument must already have the
    // type the option expects: 0L rather than 0 for a long option, curl_off_t for a _LARGE one.
    template <typename Value>
    void set(CURLoption option, Value value)
    {
        if (CURLcode code = curl_easy_setopt(easy_.get(), option, value); code != CURLE_OK) {
            fail(HttpError::Kind::transport, std::string("curl_easy_setopt: ") + curl_easy_strerror(code));
        }
    }

    // These four are references to the caller's objects. That holds because the Exchange lives
    // only for the duration of the runExchange call.
    HttpClientState const& state_;
    std::string const& url_;
    HttpRequest const& request_;
    ExchangeHandlers const& handlers_;
    std::stop_token stop_;
    SteadyClock::duration timeout_;
    // Moved forward by header lines, body data and changed progress counters; drive() measures the
    // idle time from here.
    SteadyClock::time_point lastActivity_ = SteadyClock::now();
    curl_off_t lastDownloaded_ = 0;
    curl_off_t lastUploaded_ = 0;

    EasyHandle easy_;
    List headerList_;
    List connectToList_;
    List resolveList_;
    char errorText_[CURL_ERROR_SIZE] = {};

    ExchangeHead head_;
    // Kept apart from head_ until the blank line, since a folded continuation may still extend the
    // last value.
    std::vector<HttpHeader> fields_; // of the response being received
    // Set at the blank line that ends a final response's headers. If it is still false after the
    // transfer, run() reports that no response came.
    bool headComplete_ = false;
    // The answer onHead gave; while false, body data is dropped.
    bool wantsBody_ = false;
    // An exception must not unwind through libcurl's C frames, so the callbacks store it here and
    // run() rethrows it.
    std::exception_ptr handlerFailure_;
};

void Exchange::fail(HttpError::Kind kind, std::string detail) const { throw HttpError(kind, url_, std::move(detail)); }

ExchangeHead Exchange::run()
{
    ensureCurlInitialised();
    easy_.reset(curl_easy_init());
    if (!easy_) {
        fail(HttpError::Kind::transport, "curl_easy_init failed");
    }
    configure();
    CURLcode code = drive();
    // The order of these checks matters. A handler that throws also makes the transfer fail, and
    // its own exception must win over the resulting libcurl error. A stop request comes next, and
    // counts as cancelled even if the transfer has just completed.
    if (handlerFailure_) {
        std::rethrow_exception(handlerFailure_);
    }
    if (stop_.stop_requested()) {
        fail(HttpError::Kind::cancelled, "cancelled");
    }
    if (code != CURLE_OK) {
        // The error buffer usually says more than the generic text for the code, but libcurl may
        // leave it empty.
        std::string message = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
        fail(curlErrorKind(code), message);
    }
    if (!headComplete_) {
        fail(HttpError::Kind::transport, "no response received");
    }
    return std::move(head_);
}

// Sets everything before the transfer starts. Redirects are not followed, so a 302 is returned
// like any other response. CURLOPT_NOSIGNAL keeps libcurl from using signals, which matters in a
// threaded program, and CURLOPT_NOPROGRESS must be 0 or onProgress would not be called. The
// callbacks receive `this`, so the object must stay in place while the handle is in use.
void Exchange::configure()
{
    set(CURLOPT_ERRORBUFFER, errorText_);
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, state_.configuration.userAgent.c_str());
    if (handlers_.decodeContent) {
        set(CURLOPT_ACCEPT_ENCODING, ""); // every encoding this libcurl can undo
    }
    set(CURLOPT_HEADERFUNCTION, &Exchange::onHeaderLine);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Exchange::onBodyData);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    configureMethodAndBody();
    configureHeaders();
    configureConnection();
}

void Exchange::configureMethodAndBody()
{
    auto const& method = request_.method;
    // CURLOPT_NOBODY also tells libcurl not to wait for a body, which a HEAD response announces
    // but does not send. A body in the request is ignored here.
    if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
        return;
    }
    // A body of any method is sent through libcurl's POST path, and CURLOPT_CUSTOMREQUEST then
    // replaces just the method word: a PUT with 5 bytes is set up as a POST of 5 bytes and goes
    // out as PUT. The explicit size lets the body contain NULs. libcurl does not copy the data, so
    // request_ must outlive the transfer.
    if (method == "POST" || !request_.body.empty()) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        set(CURLOPT_POSTFIELDS, request_.body.data());
        if (method != "POST") {
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        return;
    }
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
        return;
    }
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
}

void Exchange::configureHeaders()
{
    for (auto const& field : request_.headers.fields()) {
        // libcurl sends a header with an empty value only in its "Name;" form.
        append(headerList_, field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    // No waiting for "100 Continue" before a large body.
    if (!request_.headers.contains("Expect")) {
        // A name followed by a bare colon tells libcurl to leave out the header it would add
        // itself. The caller's own header, if given, is kept.
        append(headerList_, "Expect:");
    }
    // libcurl would otherwise label every body as a form.
    if (!request_.headers.contains("Content-Type")) {
        append(headerList_, "Content-Type:");
    }
    set(CURLOPT_HTTPHEADER, headerList_.get());
}

// Chooses the route to the server and the certificates to accept. CURLOPT_SUPPRESS_CONNECT_HEADERS
// hides a proxy's answer to CONNECT; otherwise headerLine would take that 200 for the server's own
// response.
void Exchange::configureConnection()
{
    auto const& configuration = state_.configuration;
    for (auto const& entry : configuration.connectTo) {
        append(connectToList_, entry.curlForm());
    }
    if (connectToList_) {
        set(CURLOPT_CONNECT_TO, connectToList_.get());
    }
    bool const secure = url_.rfind("https:", 0) == 0;
    auto const& proxy = secure ? configuration.httpsProxy : configuration.httpProxy;
    // A configured proxy comes first. When there is none and environment proxies are allowed,
    // neither option is set and libcurl reads the environment itself.
    if (proxy) {
        set(CURLOPT_PROXY, proxy->c_str());
        set(CURLOPT_NOPROXY, ""); // nor the environment's exceptions
    } else if (!configuration.useEnvironmentProxies) {
        set(CURLOPT_PROXY, ""); // an empty proxy turns off the environment's
    }
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Done while configuring, so a refused target fails before a connection is opened.
    if (request_.refuseInternalPeers) {
        refuseInternalTarget();
    }
    // libcurl reads 0 as its own default connect time-out, so a tiny value must not round down to
    // it: 0.0004 seconds is 0.4 ms, rounds to 0 and is raised to 1.
    auto timeoutMs = std::max<long>(1, std::lround(std::chrono::duration<double, std::milli>(timeout_).count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    if (state_.extraCertificates && trustsExtraCertificates()) {
        // A shared cached store would collect our certificates across clients.
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        // Parsing the whole system bundle for every connection is slow; the hashed system folder
        // (CURLOPT_CAPATH, still set) finds the same roots lazily.
        set(CURLOPT_CAINFO, static_cast<char const*>(nullptr));
        set(CURLOPT_SSL_CTX_FUNCTION, &Exchange::onSslContext);
        set(CURLOPT_SSL_CTX_DATA, this);
    }
}

// An empty host list means the extra certificates apply to every host. Otherwise the match is
// exact, against the lower-case host that CurlUrl gives, and an address that does not parse gets
// no extra trust.
bool Exchange::trustsExtraCertificates() const
{
    auto const& hosts = state_.configuration.extraTrustedCAHosts;
    if (hosts.empty()) {
        return true;
    }
    auto target = CurlUrl::parse(url_);
    return target && std::find(hosts.begin(), hosts.end(), target->host()) != hosts.end();
}

// The target's own addresses are checked, not the connected peer's: through a proxy the peer is the
// proxy, and the proxy resolves the target itself. A direct connection is then pinned to the
// addresses checked, so that the name cannot resolve elsewhere in between.
void Exchange::refuseInternalTarget()
{
    auto target = CurlUrl::parse(url_);
    if (!target) {
        fail(HttpError::Kind::invalidURL, "not an absolute http or https address");
    }
    auto const host = target->host();
    auto const port = target->port();
    std::string resolvedHost = host;
    bool mapped = false;
    for (auto const& entry : state_.configuration.connectTo) {
        if (entry.host == host && entry.port == port) {
            resolvedHost = entry.targetHost; // the configuration stands in for the name service
            mapped = true;
            break;
        }
    }
    auto const addresses = resolvedAddresses(resolvedHost);
    if (addresses.empty()) {
        // Even where a proxy could resolve it: a name that cannot be checked is not sent.
        fail(HttpError::Kind::nameNotResolved, "the server's name could not be resolved");
    }
    std::string pinned;
    for (auto const& address : addresses) {
        // One internal address among several is enough to refuse the request, since libcurl may
        // connect to any address in the list.
        if (isInternalAddress(address)) {
            fail(HttpError::Kind::refusedAddress, "the server's address is on this machine or a private network");
        }
        // CURLOPT_RESOLVE takes "host:port:address,address". IPv6 addresses are bracketed to keep
        // their colons apart from the separators.
        pinned
            += (pinned.empty() ? "" : ",") + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    // A bracketed literal needs no name lookup, so there is nothing to pin.
    if (!mapped && host.front() != '[') {
        append(resolveList_, host + ":" + std::to_string(port) + ":" + pinned);
        set(CURLOPT_RESOLVE, resolveList_.get());
    }
}

// Runs the transfer on a multi handle so that a stop request can wake the wait at once.
CURLcode Exchange::drive()
{
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        fail(HttpError::Kind::transport, "curl_multi_init failed");
    }
    if (curl_multi_add_handle(multi.get(), easy_.get()) != CURLM_OK) {
        fail(HttpError::Kind::transport, "curl_multi_add_handle failed");
    }
    // Locals are destroyed in reverse order: the stop callback first, then this, then the multi
    // handle. The easy handle is thus detached before the multi handle is cleaned up, also when
    // fail() throws.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach { multi.get(), easy_.get() };
    // curl_multi_wakeup may be called from another thread while this one is polling. The
    // callback's destructor waits for a call in progress, so the handle is still valid whenever it
    // runs.
    std::stop_callback wake(stop_, [handle = multi.get()] { curl_multi_wakeup(handle); });

    // Starts the idle clock here, so time spent on configuring and name checks does not count.
    noteActivity();
    int running = 1;
    while (running > 0) {
        if (CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            fail(HttpError::Kind::transport, curl_multi_strerror(code));
        }
        // The callbacks run inside curl_multi_perform, so a failure they stored is seen right
        // after it. run() replaces the returned code with the real cause.
        if (handlerFailure_ || stop_.stop_requested()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (running == 0) {
            break;
        }
        // The limit is on silence, not on total duration: a long download goes on as long as data
        // keeps moving.
        auto idle = SteadyClock::now() - lastActivity_;
        if (idle >= timeout_) {
            fail(HttpError::Kind::timedOut, "no data for the time-out of the request");
        }
        // The cast rounds down, so 1 is added to avoid waking just before the deadline. With a 30
        // s time-out and 29.5 s idle the wait is 501 ms; with 10 s idle it would be 20001 ms and
        // is capped at 1000, which also keeps it within an int.
        auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ - idle).count() + 1;
        if (CURLMcode code
            = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min<long long>(waitMs, 1000)), nullptr);
            code != CURLM_OK) {
            fail(HttpError::Kind::transport, curl_multi_strerror(code));
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
            return message->data.result;
        }
    }
    return CURLE_OK;
}

// Returning fewer bytes than given makes libcurl abort the transfer, which is how a stored
// exception ends it.
std::size_t Exchange::onHeaderLine(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* exchange = static_cast<Exchange*>(self);
    std::size_t length = size * count;
    try {
        exchange->noteActivity();
        exchange->headerLine(std::string_view(data, length));
    } catch (...) {
        exchange->handlerFailure_ = std::current_exception();
        return 0;
    }
    return length;
}

void Exchange::headerLine(std::string_view line)
{
    if (headComplete_) {
        return; // trailers
    }
    if (line.starts_with("HTTP/")) {
        // A new status line: an informational response came before, or this is the first.
        head_ = {};
        head_.url = url_;
        fields_.clear();
        // In "HTTP/1.1 204 No Content" the space is at 8, so the three characters from 9 give 204.
        // A line without a readable number leaves the status at 0, and such a head is never
        // completed.
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            head_.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
        return;
    }
    auto content = trimmedHeaderText(line);
    if (content.empty()) {
        // The blank line after an informational response such as 103 completes nothing; the next
        // status line starts afresh.
        if (head_.status >= 200) {
            for (auto& field : fields_) {
                head_.headers.add(std::move(field.name), std::move(field.value));
            }
            headComplete_ = true;
            wantsBody_ = handlers_.onHead(head_);
        }
        return;
    }
    // Tested on the untrimmed line, because trimming removes the leading blank that marks a
    // continuation.
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous field.
        if (!fields_.empty()) {
            fields_.back().value += ' ';
            fields_.back().value += content;
        }
        return;
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    fields_.push_back({ std::string(trimmedHeaderText(content.substr(0, colon))),
        std::string(trimmedHeaderText(content.substr(colon + 1))) });
}

std::size_t Exchange::onBodyData(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* exchange = static_cast<Exchange*>(self);
    std::size_t length = size * count;
    exchange->noteActivity();
    // The full length is returned for unwanted data too, so that the transfer runs on to its
    // normal end.
    if (!exchange->wantsBody_ || length == 0) {
        return length;
    }
    try {
        exchange->handlers_.onBody(std::string_view(data, length));
    } catch (...) {
        exchange->handlerFailure_ = std::current_exception();
        return 0;
    }
    return length;
}

int Exchange::onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* exchange = static_cast<Exchange*>(self);
    // libcurl also calls this while nothing moves, so only changed counters count as activity;
    // otherwise the idle time-out would never be reached. Upload progress is noted nowhere else.
    if (downloaded != exchange->lastDownloaded_ || uploaded != exchange->lastUploaded_) {
        exchange->lastDownloaded_ = downloaded;
        exchange->lastUploaded_ = uploaded;
        exchange->noteActivity();
    }
    // A non-zero answer makes libcurl abort the transfer.
    return exchange->stop_.stop_requested() ? 1 : 0;
}

CURLcode Exchange::onSslContext(CURL*, void* sslContext, void* self)
{
    auto* exchange = static_cast<Exchange*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // extraCertificates is not null here, because the callback is installed only when it is set.
    // The store still belongs to the SSL context. A failure ends the connection and surfaces as
    // tlsFailure.
    if (store == nullptr || !exchange->state_.extraCertificates->addTo(store)) {
        return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

} // namespace

// Throws at the first problem found. The time-out is checked as well: an absent one is accepted,
// while zero, negative and non-finite values are rejected.
void checkSendable(HttpRequest const& request)
{
    auto reject
        = [&](std::string detail) { throw HttpError(HttpError::Kind::invalidRequest, request.url, std::move(detail)); };
    if (!isToken(request.method)) {
        reject("method \"" + request.method + "\" is not a token");
    }
    for (auto const& field : request.headers.fields()) {
        if (!isToken(field.name)) {
            reject("header name \"" + field.name + "\" is not a token");
        }
        if (!isFieldValue(field.value)) {
            reject("header \"" + field.name + "\" has a line break or NUL in its value");
        }
    }
    // isfinite is needed because NaN <= 0 is false, so NaN would pass the second test.
    if (request.timeoutSeconds && (!std::isfinite(*request.timeoutSeconds) || *request.timeoutSeconds <= 0)) {
        reject("timeoutSeconds = " + std::to_string(*request.timeoutSeconds));
    }
}

ExchangeHead runExchange(HttpClientState const& state, std::string const& url, HttpRequest const& request,
    ExchangeHandlers const& handlers, std::stop_token stop)
{
    return Exchange(state, url, request, handlers, std::move(stop)).run();
}

} // namespace lumora::net::detail
