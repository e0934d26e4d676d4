/*
 * Turns a load error into a sentence for the user. The exception is rethrown and the first
 * matching clause picks the text: the decoding errors listed read alike, a ComponentError gets its
 * own description, and the rest fall to a generic sentence.
 */
#include "account/LoadFailureMessage.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <nlohmann/json.hpp>

#include "account/detail/AccountFlow.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/ComponentError.hpp"

namespace lumora {
namespace {

std::string undecodableReply(std::string_view subject)
{
    return localizedText("team.load.undecodable", uiLanguageCode(), { std::string(subject) });
}

} // namespace

std::string loadFailureMessage(std::string_view subject, std::exception_ptr const& error)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (json::JsonDecodeError const&) {
        return undecodableReply(subject);
    } catch (nlohmann::json::parse_error const&) {
        return undecodableReply(subject);
    } catch (nlohmann::json::type_error const&) {
        return undecodableReply(subject);
    } catch (ComponentError const&) {
        return detail::describeAccountError(error);
    } catch (...) {
        return localizedText("team.load.failed", uiLanguageCode(), { std::string(subject) });
    }
}

} // namespace lumora
