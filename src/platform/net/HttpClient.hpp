#pragma once

#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

namespace lumora::net {

namespace detail {
struct HttpClientState;
}

// Blocking HTTP(S) over libcurl. Immutable after creation: any number of threads may call
// `perform` and `performStreaming` on one client at once; copies share the same state.
//
// Redirects, when the request allows them, are followed here rather than by libcurl so that a
// redirect never goes from https to http, sensitive headers never reach another origin, and a 307 or 308
// never replays a body to another origin.
class HttpClient {
public:
    // Called on the calling thread with the final response's status, headers and url (empty body).
    using HeadersHandler = std::function<void(HttpResponse const& head)>;
    // Called on the calling thread for each piece of the final response's body; the view lives
    // only during the call. A handler may throw to stop the transfer: the exception is rethrown.
    using ChunkHandler = std::function<void(std::string_view chunk)>;

    static constexpr int maximumRedirects = 5;

    // Validates the configuration and reads the extra CA file.
    // Throws HttpError (invalidConfiguration).
    static HttpClient create(HttpClientConfiguration configuration);

    // Throws HttpError; HTTP error statuses are returned as responses. A stop request ends the
    // transfer at once with `cancelled`.
    HttpResponse perform(HttpRequest const& request, std::stop_token stop = {}) const;

    // For downloads: the body goes to `onChunk` as it arrives, undecoded and without size limit.
    // `onHeaders` runs once, before the first chunk, even when the body is empty.
    void performStreaming(HttpRequest const& request, HeadersHandler const& onHeaders, ChunkHandler const& onChunk,
        std::stop_token stop = {}) const;

    HttpClientConfiguration const& configuration() const;

private:
    explicit HttpClient(std::shared_ptr<detail::HttpClientState const> state);
    std::shared_ptr<detail::HttpClientState const> state_;
};

} // namespace lumora::net
