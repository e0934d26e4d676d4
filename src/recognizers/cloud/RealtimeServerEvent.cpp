/*
 * Turns one text message of the realtime service into an event, using nlohmann's non-throwing
 * parse mode so that malformed JSON gives no event instead of an exception. Once the object has a
 * string type, other missing or mistyped fields merely stay absent.
 */
#include "recognizers/cloud/RealtimeServerEvent.hpp"

#include <nlohmann/json.hpp>

namespace lumora {
namespace {

std::optional<std::string> stringField(nlohmann::json const& object, char const* key)
{
    auto const found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

std::optional<RealtimeServerEvent> RealtimeServerEvent::parse(std::string_view text)
{
    auto const event = nlohmann::json::parse(text, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
        return std::nullopt;
    }
    auto type = stringField(event, "type");
    if (!type) {
        return std::nullopt;
    }
    RealtimeServerEvent parsed { std::move(*type), stringField(event, "item_id"), stringField(event, "event_id"),
        stringField(event, "delta"), stringField(event, "transcript"), {}, std::nullopt };
    if (parsed.type == "error") {
        auto const found = event.find("error");
        if (found != event.end() && found->is_object()) {
            // The fallback depends on presence: an error with only a type of "x" gives "x", while
            // a code that is present but empty stays empty.
            parsed.errorCode = stringField(*found, "code").value_or(stringField(*found, "type").value_or(""));
            parsed.errorEventID = stringField(*found, "event_id");
        }
    }
    return parsed;
}

} // namespace lumora
