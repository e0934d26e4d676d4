/*
 * Parses a metadata file into JSON and picks whole numbers out of it without throwing on a value
 * of the wrong type. Both field readers pass what they find through one number check, so a lone
 * value and an array element obey the same range and wholeness rules.
 */
#include "engine/asr/streaming/detail/MetadataFields.hpp"

#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"

#include <cmath>
#include <limits>
#include <string_view>

namespace velquor::detail {
namespace {

std::optional<std::int64_t> wholeMetadataNumber(nlohmann::json const& value)
{
    // The library's integer test is also true for unsigned values, so those are excluded here and
    // get their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; one more would turn negative in the cast, so it counts
        // as no number.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        auto const number = value.get<double>();
        // 2^63 itself is past the range; every double below it in magnitude that is whole converts exactly.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

} // namespace

nlohmann::json readMetadata(std::filesystem::path const& file)
{
    auto const bytes = lumora::files::readFile(file);
    return lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::optional<std::int64_t> metadataInteger(nlohmann::json const& object, char const* key)
{
    auto const found = object.find(key);
    // A missing key, or a document that is not an object, ends here too.
    return found == object.end() ? std::nullopt : wholeMetadataNumber(*found);
}

std::optional<std::vector<std::int64_t>> metadataIntegers(nlohmann::json const& object, char const* key)
{
    auto const found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> values;
    values.reserve(found->size());
    for (auto const& element : *found) {
        auto const number = wholeMetadataNumber(element);
        // One bad element drops the whole list: [1, 2.5] gives none, not [1], while an empty array
        // gives an empty list.
        if (!number) {
            return std::nullopt;
        }
        values.push_back(*number);
    }
    return values;
}

} // namespace velquor::detail
