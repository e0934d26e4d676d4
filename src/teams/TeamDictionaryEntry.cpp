/*
 * Decodes one shared term field by field; a pronunciation may be absent, while a missing id, term
 * or language throws.
 */
#include "teams/TeamDictionaryEntry.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, TeamDictionaryEntry& entry)
{
    entry.id = json::requiredField<UUID>(json, "id");
    entry.term = json::requiredField<std::string>(json, "term");
    entry.pronunciation = json::optionalField<std::string>(json, "pronunciation");
    entry.language = json::requiredField<std::string>(json, "language");
}

} // namespace lumora
