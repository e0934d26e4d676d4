/*
 * Maps element types to and from the platform's raw integers and their text names. The two reverse
 * lookups try each listed type through the forward conversion, so both directions rest on one
 * definition.
 */
#include "platform/coreml/MLMultiArrayDataType.hpp"

#include <array>

namespace lumora::coreml {
namespace {

// An enumerator missing from this list could still be named, but neither reverse lookup would find
// it.
constexpr std::array types { MLMultiArrayDataType::float16, MLMultiArrayDataType::float32,
    MLMultiArrayDataType::float64, MLMultiArrayDataType::int32 };

} // namespace

std::optional<MLMultiArrayDataType> multiArrayDataType(int raw)
{
    for (auto type : types)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

std::string_view name(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return "float16";
    case MLMultiArrayDataType::float32:
        return "float32";
    case MLMultiArrayDataType::float64:
        return "float64";
    case MLMultiArrayDataType::int32:
        return "int32";
    }
    return "unknown";
}

std::optional<MLMultiArrayDataType> multiArrayDataType(std::string_view text)
{
    for (auto type : types)
        if (name(type) == text)
            return type;
    return std::nullopt;
}

} // namespace lumora::coreml
