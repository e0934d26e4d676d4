#include "account/LoadFailureMessage.hpp"

#include <nlohmann/json.hpp>

#include "account/detail/AccountFlow.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/ComponentError.hpp"

namespace lumora {
namespace {

std::string undecodableReply(std::string_view subject)
{
    return "Le service a renvoyé une réponse inattendue en chargeant " + std::string(subject)
        + ". Réessayez ; si cela persiste, signalez-le avec cette phrase.";
}

} // namespace

std::string loadFailureMessage(std::string_view subject, std::exception_ptr const& error)
{
    try {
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
        return "Impossible de charger " + std::string(subject) + ".";
    }
}

} // namespace lumora
