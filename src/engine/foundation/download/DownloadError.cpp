/*
 * Builds download errors as values with a finished message. A factory picks the kind, fills in the
 * payload that kind uses and calls described(), which composes the text from those fields and
 * stores it for what() to hand out. The factories return the resulting error by value and throw
 * nothing themselves, so callers can throw it or wrap it in an exception_ptr. A cause is kept as
 * an exception_ptr, and its text is also copied into the message.
 */
#include "engine/foundation/download/DownloadError.hpp"

namespace velquor {

namespace {

std::string joined(std::vector<std::string> const& names, std::string const& separator)
{
    std::string text;
    for (auto const& name : names) {
        // The separator goes in only once text holds something, so {"a", "b"} with ", " gives "a,
        // b" and an empty list gives an empty string.
        text += (text.empty() ? "" : separator) + name;
    }
    return text;
}

} // namespace

std::string describeError(std::exception_ptr const& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it must be caught before the try.
    if (!error) {
        return "unknown error";
    }
    try {
        // An exception_ptr cannot be inspected directly; throwing it again is how its type and
        // message are reached. Nothing escapes, as the last handler takes whatever is not a
        // std::exception.
        std::rethrow_exception(error);
    } catch (std::exception const& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

// Must run after the payload is set, since the text is a snapshot: fields changed later would not
// show in it. Storing it lets the noexcept what() return a pointer that lives as long as the
// error.
DownloadError& DownloadError::described()
{
    // There is no default case, so a new Kind needs its own case here or its description stays
    // empty.
    switch (kind_) {
    case Kind::rateLimited:
        description_ = "Hugging Face rate limit encountered: " + message_;
        break;
    case Kind::downloadFailed:
        description_ = "Failed to download " + path_ + ": " + describeError(underlying_);
        break;
    case Kind::modelNotFound:
        description_ = "Model file not found: " + path_;
        break;
    case Kind::htmlErrorResponse:
        description_
            = "HuggingFace returned HTML instead of JSON for " + path_ + " (rate limit or server issue): " + snippet_;
        break;
    case Kind::invalidArtifact:
        description_ = "Downloaded artifact for " + path_ + " is invalid (" + reason_ + "); refusing to cache it.";
        break;
    case Kind::networkDisabled:
        description_ = "Velquor offline mode: " + operation_ + " blocked";
        break;
    case Kind::modelMissing:
        description_ = "Velquor offline mode: required models missing for " + repo_ + ": " + joined(missing_, ", ");
        break;
    case Kind::invalidResponse:
        description_ = "Received an invalid response from Hugging Face.";
        break;
    case Kind::listingTooLarge:
        // An empty path means the listing began at the top of the repository, so the message names
        // that instead of leaving a gap.
        description_ = "Listing of " + (path_.empty() ? std::string("repo root") : path_)
            + " from Hugging Face is too large (" + reason_ + "); refusing to follow it.";
        break;
    }
    return *this;
}

DownloadError DownloadError::rateLimited(int statusCode, std::string message)
{
    DownloadError error(Kind::rateLimited);
    error.statusCode_ = statusCode;
    error.message_ = std::move(message);
    return error.described();
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying)
{
    DownloadError error(Kind::downloadFailed);
    error.path_ = std::move(path);
    error.underlying_ = std::move(underlying);
    return error.described();
}

DownloadError DownloadError::modelNotFound(std::string path)
{
    DownloadError error(Kind::modelNotFound);
    error.path_ = std::move(path);
    return error.described();
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet)
{
    DownloadError error(Kind::htmlErrorResponse);
    error.path_ = std::move(path);
    error.snippet_ = std::move(snippet);
    return error.described();
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason)
{
    DownloadError error(Kind::invalidArtifact);
    error.path_ = std::move(path);
    error.reason_ = std::move(reason);
    return error.described();
}

DownloadError DownloadError::networkDisabled(std::string operation)
{
    DownloadError error(Kind::networkDisabled);
    error.operation_ = std::move(operation);
    return error.described();
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing)
{
    DownloadError error(Kind::modelMissing);
    error.repo_ = std::move(repo);
    error.missing_ = std::move(missing);
    return error.described();
}

// described() returns a reference to the temporary, which is copied into the result before the
// temporary is destroyed.
DownloadError DownloadError::invalidResponse() { return DownloadError(Kind::invalidResponse).described(); }

DownloadError DownloadError::listingTooLarge(std::string path, std::string reason)
{
    DownloadError error(Kind::listingTooLarge);
    error.path_ = std::move(path);
    error.reason_ = std::move(reason);
    return error.described();
}

} // namespace velquor
