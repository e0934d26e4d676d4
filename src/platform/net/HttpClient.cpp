/*
 * Performs HTTP requests as a loop of single exchanges, deciding between them whether and how a
 * redirect is followed. Both public calls build a set of handlers and pass it to run(), which
 * parses the address, runs one exchange and lets nextHop() judge each response head. perform()
 * gathers the body in memory up to the configured limit, while performStreaming() hands the pieces
 * to the caller. The shared state is filled in create() and is const from then on, so calls keep
 * their changing data on their own stack.
 */
#include "platform/net/HttpClient.hpp"

#include "platform/net/HttpError.hpp"
#include "platform/net/detail/CurlExchange.hpp"
#include "platform/net/detail/CurlUrl.hpp"
#include "platform/net/detail/HttpClientState.hpp"

#include <optional>

namespace lumora::net {

namespace {

// Other 3xx statuses, such as 304, are final responses and reach the caller.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request for the next hop, or nothing when this response is the final one.
// Throws when the redirect may not be followed.
std::optional<HttpRequest> nextHop(
    HttpRequest const& current, detail::CurlUrl const& currentUrl, detail::ExchangeHead const& head, int hopsSoFar)
{
    if (!current.followRedirects || !isRedirectStatus(head.status)) {
        return std::nullopt;
    }
    auto location = head.headers.value("Location");
    // Without a Location there is nowhere to go, so the redirect response itself becomes the final
    // one.
    if (!location) {
        return std::nullopt;
    }
    // hopsSoFar starts at 0, so with a maximum of 5 the redirects seen at 0 to 4 are followed and
    // the sixth, seen at 5, throws.
    if (hopsSoFar >= HttpClient::maximumRedirects) {
        throw HttpError(HttpError::Kind::tooManyRedirects, current.url,
            "more than " + std::to_string(HttpClient::maximumRedirects) + " redirects");
    }
    // Location may be relative, so it is resolved against the address of this hop and not that of
    // the first request.
    auto target = currentUrl.resolve(*location);
    if (!target) {
        throw HttpError(
            HttpError::Kind::invalidURL, current.url, "unusable redirect to \"" + redactedURL(*location) + "\"");
    }
    // Only the step down from https is refused; http to http and http to https go on.
    if (currentUrl.scheme() == "https" && target->scheme() != "https") {
        throw HttpError(HttpError::Kind::insecureRedirect, current.url, "redirect to " + redactedURL(target->text()));
    }

    // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without the body.
    bool const becomesGet = (head.status == 303 && current.method != "HEAD")
        || ((head.status == 301 || head.status == 302) && current.method == "POST");
    bool const crossOrigin = !target->sameOrigin(currentUrl);
    // A body may hold a password or a token meant for this origin only, whatever the status that moves it.
    if (crossOrigin && !becomesGet && !current.body.empty()) {
        throw HttpError(HttpError::Kind::insecureRedirect, current.url,
            "a " + std::to_string(head.status) + " redirect would send the body to " + redactedURL(target->text()));
    }

    HttpRequest next = current;
    next.url = target->text();
    if (crossOrigin) {
        // The loop reads current while removing from next, because erasing from the list being
        // walked would invalidate the iteration. The next hop starts from this reduced copy, so a
        // dropped header stays away even if a later redirect leads back to the first origin.
        for (auto const& field : current.headers.fields()) {
            if (field.sensitive || HttpHeaders::isAlwaysSensitive(field.name)) {
                next.headers.remove(field.name);
            }
        }
    }
    if (becomesGet) {
        next.method = "GET";
        next.body.clear();
        // These two describe the body just dropped and would be false on a GET without one.
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    return next;
}

// Follows redirects; `sink` receives the head and body of the final response only.
void run(detail::HttpClientState const& state, HttpRequest const& request, detail::ExchangeHandlers const& sink,
    std::stop_token const& stop)
{
    detail::checkSendable(request);
    HttpRequest current = request;
    for (int hops = 0;; ++hops) {
        auto url = detail::CurlUrl::parse(current.url);
        if (!url) {
            throw HttpError(HttpError::Kind::invalidURL, current.url, "not an absolute http or https address");
        }
        std::optional<HttpRequest> next;
        // A fresh copy for each hop: onBody stays the sink's own, and only onHead is replaced.
        detail::ExchangeHandlers hop = sink;
        hop.onHead = [&](detail::ExchangeHead const& head) {
            next = nextHop(current, *url, head, hops);
            // A followed redirect answers false and the sink never hears of it; otherwise the sink
            // sees the head and its answer is passed on.
            return next ? false : sink.onHead(head);
        };
        auto address = url->text();
        detail::runExchange(state, address, current, hop, stop);
        if (!next) {
            return;
        }
        // The handler above refers to current and url, so current may change only after the
        // exchange has returned.
        current = std::move(*next);
    }
}

} // namespace

HttpClient::HttpClient(std::shared_ptr<detail::HttpClientState const> state)
    : state_(std::move(state))
{
}

HttpClient HttpClient::create(HttpClientConfiguration configuration)
{
    // Comes before the certificates are loaded, so a bad value throws before any file is read.
    configuration.validate();
    auto state = std::make_shared<detail::HttpClientState>();
    if (configuration.extraTrustedCAFile) {
        state->extraCertificates = detail::TrustedCertificates::load(*configuration.extraTrustedCAFile);
    }
    // Moved last, since the lines above still read the certificate path from it.
    state->configuration = std::move(configuration);
    return HttpClient(std::move(state));
}

HttpClientConfiguration const& HttpClient::configuration() const { return state_->configuration; }

HttpResponse HttpClient::perform(HttpRequest const& request, std::stop_token stop) const
{
    HttpResponse response;
    auto const limit = state_->configuration.maximumBodyBytes;
    detail::ExchangeHandlers sink;
    sink.decodeContent = true;
    sink.onHead = [&](detail::ExchangeHead const& head) {
        response.status = head.status;
        response.headers = head.headers;
        response.url = head.url;
        return true;
    };
    sink.onBody = [&](std::string_view chunk) {
        // Checked before appending, so the kept body never exceeds the limit. With a limit of 10
        // and 8 bytes held, a chunk of 2 is accepted and a chunk of 3 throws.
        if (response.body.size() + chunk.size() > limit) {
            throw HttpError(
                HttpError::Kind::tooLarge, response.url, "body larger than " + std::to_string(limit) + " bytes");
        }
        response.body.append(chunk);
    };
    run(*state_, request, sink, stop);
    return response;
}

void HttpClient::performStreaming(HttpRequest const& request, HeadersHandler const& onHeaders,
    ChunkHandler const& onChunk, std::stop_token stop) const
{
    detail::ExchangeHandlers sink;
    sink.onHead = [&](detail::ExchangeHead const& head) {
        HttpResponse response;
        response.status = head.status;
        response.headers = head.headers;
        response.url = head.url;
        // Either handler may be empty; its part of the response is then passed over.
        if (onHeaders) {
            onHeaders(response);
        }
        return true;
    };
    sink.onBody = [&](std::string_view chunk) {
        if (onChunk) {
            onChunk(chunk);
        }
    };
    run(*state_, request, sink, stop);
}

} // namespace lumora::net
