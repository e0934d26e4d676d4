#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/net/WebSocketError.hpp"
#include "runtime/Errors.hpp"

namespace lumora {
namespace {

char const* cloudErrorCatalogKey(CloudSpeechRecognitionError::Kind kind)
{
    using Kind = CloudSpeechRecognitionError::Kind;
    switch (kind) {
    case Kind::rejected:
        return nullptr;
    case Kind::consentRequired:
        return "error.cloud.consentRequired";
    case Kind::unauthenticated:
        return "error.cloud.unauthenticated";
    case Kind::unavailable:
        return "error.cloud.unavailable";
    case Kind::invalidSession:
        return "cloud.error.invalidSession";
    case Kind::conversionFailed:
        return "error.audio.conversionUnavailable";
    case Kind::noSpeechDetected:
        return "error.cloud.noSpeechDetected";
    case Kind::audioBufferOverflow:
        return "error.cloud.audioBufferOverflow";
    case Kind::sessionEnded:
        return "error.cloud.sessionEnded";
    case Kind::serviceUnavailable:
        return "error.cloud.serviceUnavailable";
    case Kind::serviceError:
        return "error.cloud.serviceError";
    case Kind::transcriptionFailed:
        return "error.cloud.transcriptionFailed";
    case Kind::connectionLost:
        return "error.cloud.connectionLost";
    case Kind::serviceUnresponsive:
        return "error.cloud.serviceUnresponsive";
    }
    return nullptr;
}

std::string describeCloudError(CloudSpeechRecognitionError::Kind kind)
{
    auto const* key = cloudErrorCatalogKey(kind);
    return key ? LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog())
               : std::string();
}

} // namespace

CloudSpeechRecognitionError::CloudSpeechRecognitionError(Kind kind)
    : CloudSpeechRecognitionError(kind, describeCloudError(kind), 0, {}, {})
{
}

CloudSpeechRecognitionError::CloudSpeechRecognitionError(
    Kind kind, std::string description, std::int64_t status, std::string code, std::string message)
    : std::runtime_error(description)
    , kind_(kind)
    , status_(status)
    , code_(std::move(code))
    , message_(std::move(message))
{
}

CloudSpeechRecognitionError CloudSpeechRecognitionError::rejected(
    std::int64_t status, std::string code, std::string message)
{
    auto description = localizedText(
        "cloud.error.rejected", uiLanguageCode(), { std::to_string(status) + " \u00b7 " + code, message });
    return { Kind::rejected, std::move(description), status, std::move(code), std::move(message) };
}

std::exception_ptr CloudSpeechRecognitionError::fromFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (CloudSpeechRecognitionError const&) {
        return failure;
    } catch (CancelledError const&) {
        return failure;
    } catch (net::WebSocketError const& error) {
        bool const refusedCredential = error.kind() == net::WebSocketError::Kind::handshakeRefused
            && (error.status() == 401 || error.status() == 403);
        return std::make_exception_ptr(
            CloudSpeechRecognitionError(refusedCredential ? Kind::unauthenticated : Kind::connectionLost));
    } catch (...) {
        return std::make_exception_ptr(CloudSpeechRecognitionError(Kind::connectionLost));
    }
}

} // namespace lumora
