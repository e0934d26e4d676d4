/*
 * Looks up fields and reports numbers that do not fit, outside the header's templates.
 */
#include "platform/json/JsonFields.hpp"

namespace lumora::json::detail {

Json const* findField(Json const& object, std::string_view key)
{
    if (!object.is_object()) {
        throw JsonDecodeError::typeMismatch("objet", object);
    }
    auto const found = object.find(key);
    // The pointer refers into `object`; a field holding JSON null gives a non-null pointer.
    return found == object.end() ? nullptr : &*found;
}

void throwNumberDoesNotFit(Json const& value, std::string_view typeName)
{
    throw JsonDecodeError::dataCorrupted(
        "Le nombre " + value.dump() + " ne tient pas dans le type attendu (" + std::string(typeName) + ")");
}

} // namespace lumora::json::detail
