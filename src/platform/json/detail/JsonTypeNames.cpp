/*
 * Maps the type tag of a JSON value to a fixed French word; the views point to string literals, so
 * they stay valid for the whole run.
 */
#include "platform/json/detail/JsonTypeNames.hpp"

#include <nlohmann/json.hpp>

namespace lumora::json::detail {

std::string_view typeName(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "booléen";
    // The parser stores non-negative integers as unsigned and negative ones as signed, so both
    // tags need the same name.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "entier";
    case nlohmann::json::value_t::number_float:
        return "nombre";
    case nlohmann::json::value_t::string:
        return "chaîne";
    case nlohmann::json::value_t::array:
        return "tableau";
    case nlohmann::json::value_t::object:
        return "objet";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "valeur invalide";
}

} // namespace lumora::json::detail
