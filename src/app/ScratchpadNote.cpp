/*
 * Converts scratchpad notes and their saved versions to and from JSON, field by field. The writer
 * and reader of each type name the keys and the date encoding separately, so a change to one has
 * to be made in the other. A note's versions go through the version converters, which
 * nlohmann::json finds by argument type.
 */
#include "app/ScratchpadNote.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

using json::DateEncoding;

void to_json(nlohmann::json& json, ScratchpadVersion const& version)
{
    json = nlohmann::json::object();
    json["id"] = version.id;
    json["date"] = json::encodeDate(version.date, DateEncoding::referenceSeconds);
    json["title"] = version.title;
    json["text"] = version.text;
}

void from_json(nlohmann::json const& json, ScratchpadVersion& version)
{
    version.id = json::requiredField<UUID>(json, "id");
    version.date = json::requiredDate(json, "date", DateEncoding::referenceSeconds);
    version.title = json::requiredField<std::string>(json, "title");
    version.text = json::requiredField<std::string>(json, "text");
}

void to_json(nlohmann::json& json, ScratchpadNote const& note)
{
    json = nlohmann::json::object();
    json["id"] = note.id;
    json["title"] = note.title;
    json["text"] = note.text;
    json["createdAt"] = json::encodeDate(note.createdAt, DateEncoding::referenceSeconds);
    json["updatedAt"] = json::encodeDate(note.updatedAt, DateEncoding::referenceSeconds);
    // Written even when there are no versions, as an empty array, because the reader requires the
    // key.
    json["versions"] = note.versions;
    json::encodeIfPresent(json, "syncExtras", note.syncExtras);
}

// Fields are assigned as they are read, so an exception part-way leaves the earlier ones already
// replaced.
void from_json(nlohmann::json const& json, ScratchpadNote& note)
{
    note.id = json::requiredField<UUID>(json, "id");
    note.title = json::requiredField<std::string>(json, "title");
    note.text = json::requiredField<std::string>(json, "text");
    note.createdAt = json::requiredDate(json, "createdAt", DateEncoding::referenceSeconds);
    note.updatedAt = json::requiredDate(json, "updatedAt", DateEncoding::referenceSeconds);
    note.versions = json::requiredField<std::vector<ScratchpadVersion>>(json, "versions");
    note.syncExtras = json::optionalField<std::map<std::string, std::string>>(json, "syncExtras");
}

} // namespace lumora
