#include "platform/defaults/detail/DefaultsJson.hpp"

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

namespace lumora::detail {
namespace {

using nlohmann::json;

constexpr char const* dataTag = "$data";
constexpr char const* dictionaryTag = "$dictionary";

std::string base64Encode(DefaultsValue::Data const& data)
{
    std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
    auto const length
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

DefaultsValue::Data base64Decode(std::string const& text)
{
    if (text.size() % 4 != 0) {
        throw std::invalid_argument("data is not base64");
    }
    DefaultsValue::Data data(text.size() / 4 * 3);
    auto const length = EVP_DecodeBlock(
        data.data(), reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) {
        throw std::invalid_argument("data is not base64");
    }
    // The block decoder counts padding as zero bytes.
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) {
        ++padding;
    }
    if (static_cast<std::size_t>(length) < padding) {
        throw std::invalid_argument("data is not base64");
    }
    data.resize(static_cast<std::size_t>(length) - padding);
    return data;
}

json toJson(DefaultsValue const& value);

json dictionaryToJson(DefaultsValue::Dictionary const& dictionary)
{
    json object = json::object();
    bool needsWrapping = false;
    for (auto const& [key, item] : dictionary) {
        needsWrapping = needsWrapping || key.starts_with('$');
        object[key] = toJson(item);
    }
    if (needsWrapping) {
        return json { { dictionaryTag, std::move(object) } };
    }
    return object;
}

json toJson(DefaultsValue const& value)
{
    switch (value.type()) {
    case DefaultsValue::Type::boolean:
        return *value.asBool();
    case DefaultsValue::Type::integer:
        return *value.asInteger();
    case DefaultsValue::Type::real:
        return *value.asDouble();
    case DefaultsValue::Type::string:
        return *value.asString();
    case DefaultsValue::Type::data:
        return json { { dataTag, base64Encode(*value.asData()) } };
    case DefaultsValue::Type::array: {
        json array = json::array();
        for (auto const& item : *value.asArray()) {
            array.push_back(toJson(item));
        }
        return array;
    }
    case DefaultsValue::Type::dictionary:
        return dictionaryToJson(*value.asDictionary());
    }
    throw std::logic_error("unknown defaults value type");
}

DefaultsValue fromJson(json const& node);

DefaultsValue::Dictionary dictionaryFromJson(json const& object)
{
    DefaultsValue::Dictionary dictionary;
    for (auto const& [key, item] : object.items()) {
        dictionary.emplace(key, fromJson(item));
    }
    return dictionary;
}

DefaultsValue fromJson(json const& node)
{
    switch (node.type()) {
    case json::value_t::boolean:
        return DefaultsValue(node.get<bool>());
    case json::value_t::number_integer:
        return DefaultsValue(node.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        auto const number = node.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return DefaultsValue(static_cast<double>(number));
        }
        return DefaultsValue(static_cast<std::int64_t>(number));
    }
    case json::value_t::number_float:
        return DefaultsValue(node.get<double>());
    case json::value_t::string:
        return DefaultsValue(node.get<std::string>());
    case json::value_t::array: {
        DefaultsValue::Array array;
        array.reserve(node.size());
        for (auto const& item : node) {
            array.push_back(fromJson(item));
        }
        return DefaultsValue(std::move(array));
    }
    case json::value_t::object:
        if (node.size() == 1 && node.contains(dataTag)) {
            auto const& text = node.at(dataTag);
            if (!text.is_string()) {
                throw std::invalid_argument("data is not base64");
            }
            return DefaultsValue(base64Decode(text.get<std::string>()));
        }
        if (node.size() == 1 && node.contains(dictionaryTag) && node.at(dictionaryTag).is_object()) {
            return DefaultsValue(dictionaryFromJson(node.at(dictionaryTag)));
        }
        return DefaultsValue(dictionaryFromJson(node));
    default:
        throw std::invalid_argument("unsupported JSON value");
    }
}

} // namespace

std::string encodeDefaultsDocument(DefaultsValue::Dictionary const& values)
{
    json document = json::object();
    for (auto const& [key, value] : values) {
        document[key] = toJson(value);
    }
    return document.dump(2) + "\n";
}

DefaultsValue::Dictionary decodeDefaultsDocument(std::span<std::uint8_t const> bytes)
{
    json document;
    try {
        document = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    } catch (lumora::json::JsonDecodeError const& error) {
        throw std::invalid_argument(error.what());
    }
    if (!document.is_object()) {
        throw std::invalid_argument("not a JSON object");
    }
    return dictionaryFromJson(document);
}

} // namespace lumora::detail
