/*
 * Turns a caught engine error into a localized sentence in three steps: causeOf sorts the
 * exception into a small set of causes, keyOf picks the catalog key for the cause, and
 * engineFailureText logs the detail and looks the key up. An exception with no cause ends the path
 * early, with no text and no log line.
 */
#include "app/EngineFailureText.hpp"

#include <filesystem>

#include "app/LocalizedCatalogStore.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/download/CocoaError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/HttpError.hpp"

namespace lumora {
namespace {

enum class Cause { unreachable, timedOut, badAnswer, unusableFiles, disk, shortAudio };

Logger const& failureLog()
{
    static Logger const logger("com.orvalin.desktop", "Engine");
    return logger;
}

std::optional<Cause> transportCause(net::HttpError const& error)
{
    switch (error.kind()) {
    case net::HttpError::Kind::nameNotResolved:
    case net::HttpError::Kind::cannotConnect:
    case net::HttpError::Kind::refusedAddress:
    case net::HttpError::Kind::transport:
    case net::HttpError::Kind::tlsFailure:
        return Cause::unreachable;
    case net::HttpError::Kind::timedOut:
        return Cause::timedOut;
    case net::HttpError::Kind::cancelled:
        // No cause means no text: a cancelled request passed in directly is not reported as a
        // failure.
        return std::nullopt;
    default:
        return Cause::badAnswer;
    }
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, since rethrowing a null one is undefined; both callers check first.
std::optional<Cause> causeOf(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (net::HttpError const& error) {
        return transportCause(error);
    } catch (velquor::DownloadError const& error) {
        switch (error.kind()) {
        case velquor::DownloadError::Kind::networkDisabled:
            return Cause::unreachable;
        case velquor::DownloadError::Kind::downloadFailed:
            // The wrapped error is more exact than its wrapper, so its cause wins: downloadFailed
            // around a timed-out HttpError gives timedOut. With no inner error, or one without a
            // cause, the result is badAnswer.
            if (auto const inner = error.underlying() ? causeOf(error.underlying()) : std::nullopt) {
                return inner;
            }
            return Cause::badAnswer;
        case velquor::DownloadError::Kind::modelMissing:
            return Cause::unusableFiles;
        default:
            return Cause::badAnswer;
        }
    } catch (velquor::ASRError const& error) {
        return error.kind() == velquor::ASRError::Kind::invalidAudioData ? Cause::shortAudio : Cause::unusableFiles;
    } catch (velquor::AsrModelsError const&) {
        return Cause::unusableFiles;
    } catch (velquor::CocoaError const&) {
        return Cause::unusableFiles;
    } catch (coreml::MLModelError const&) {
        return Cause::unusableFiles;
    } catch (std::filesystem::filesystem_error const&) {
        return Cause::disk;
    } catch (...) {
        return std::nullopt;
    }
}

std::string_view keyOf(Cause cause, bool bundleOnDisk)
{
    switch (cause) {
    case Cause::unreachable:
    case Cause::timedOut:
        // The flag matters for these two causes alone: timedOut gives "desktop.install.timedOut"
        // without the files and "engine.failure.filesNeedNetwork" with them.
        if (bundleOnDisk) {
            return "engine.failure.filesNeedNetwork";
        }
        return cause == Cause::unreachable ? "desktop.install.unreachable" : "desktop.install.timedOut";
    case Cause::badAnswer:
        return "engine.failure.badAnswer";
    case Cause::unusableFiles:
        return "engine.failure.unusableFiles";
    case Cause::disk:
        return "engine.failure.disk";
    case Cause::shortAudio:
        return "engine.failure.shortAudio";
    }
    // Reached just by a value outside the enumerators; each named cause returns inside the switch.
    return "engine.failure.unusableFiles";
}

} // namespace

std::optional<std::string> engineFailureText(
    std::exception_ptr const& failure, std::string_view language, bool bundleOnDisk)
{
    if (!failure) {
        return std::nullopt;
    }
    auto const cause = causeOf(failure);
    if (!cause) {
        return std::nullopt;
    }
    failureLog().log(LogLevel::error, "Engine failure: " + velquor::describeError(failure));
    return localizedText(keyOf(*cause, bundleOnDisk), language);
}

} // namespace lumora
