/*
 * Turns the bytes of a JSON snippet list into trimmed records and back, and applies the same
 * length limits to a single trigger and content pair. Import decodes the whole list first and
 * trims and checks it afterwards, so one bad element rejects the list and no partial result comes
 * out. The single-pair check answers with nothing where the import throws a localized error.
 */
#include "library/SnippetImportRecord.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <nlohmann/json.hpp>

#include "library/LibraryImportError.hpp"
#include "library/LibraryText.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// Both limits are inclusive and are compared with library::characterCount of the trimmed text: a
// trigger of 200 passes, one of 201 does not.
constexpr std::size_t maximumTriggerLength = 200;
constexpr std::size_t maximumContentLength = 12'000;

} // namespace

std::optional<std::pair<std::string, std::string>> validatedSnippetFields(
    std::string_view trigger, std::string_view content)
{
    auto trimmedTrigger = library::trimmed(trigger);
    auto trimmedContent = library::trimmed(content);
    auto const triggerLength = library::characterCount(trimmedTrigger);
    auto const contentLength = library::characterCount(trimmedContent);
    if (triggerLength < 1 || triggerLength > maximumTriggerLength || contentLength < 1
        || contentLength > maximumContentLength) {
        return std::nullopt;
    }
    return std::pair { std::move(trimmedTrigger), std::move(trimmedContent) };
}

std::vector<SnippetImportRecord> SnippetImportRecord::records(std::string_view bytes)
{
    std::vector<SnippetImportRecord> records;
    try {
        auto const document = json::parseJson(bytes);
        if (!document.is_array()) {
            // Thrown to the handler below, so a top level that is not an array gives the same
            // message as an element whose fields do not decode.
            throw json::JsonDecodeError::typeMismatch("tableau", document);
        }
        for (auto const& element : document) {
            records.push_back(
                { json::optionalField<UUID>(element, "id"), json::requiredField<std::string>(element, "trigger"),
                    json::requiredField<std::string>(element, "content") });
        }
    } catch (json::JsonDecodeError const&) {
        throw LibraryImportError::invalidRecord(localizedText("library.import.snippetListInvalid", uiLanguageCode()));
    }
    // Trimming comes before the checks, so a trigger made of spaces alone is reported as
    // incomplete.
    for (auto& record : records) {
        record.trigger = library::trimmed(record.trigger);
        record.content = library::trimmed(record.content);
        if (record.trigger.empty() || record.content.empty()) {
            throw LibraryImportError::invalidRecord(
                localizedText("library.import.snippetIncomplete", uiLanguageCode()));
        }
        if (library::characterCount(record.trigger) > maximumTriggerLength
            || library::characterCount(record.content) > maximumContentLength) {
            throw LibraryImportError::invalidRecord(localizedText("library.import.snippetTooLarge", uiLanguageCode()));
        }
    }
    return records;
}

// Writes the records as they stand, with no trimming or length check; an empty vector gives an
// empty array.
std::string SnippetImportRecord::jsonData(std::vector<SnippetImportRecord> const& records)
{
    auto list = nlohmann::json::array();
    for (auto const& record : records) {
        // Both inner pairs begin with a string, which makes nlohmann build an object here and not
        // a nested array.
        list.push_back({ { "trigger", record.trigger }, { "content", record.content } });
    }
    return json::serializeJson(list);
}

} // namespace lumora
