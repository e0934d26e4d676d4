/*
 * Holds an array, an integer, a floating-point number or a text as one shared value and reads it
 * back by kind. The make overload chosen fixes the kind. Asking for another kind does not throw:
 * the two number kinds convert into each other, and otherwise a null array, zero or an empty text
 * comes back.
 */
#include "platform/coreml/MLFeatureValue.hpp"

namespace lumora::coreml {

std::shared_ptr<MLFeatureValue> MLFeatureValue::make(std::shared_ptr<MLMultiArray> array)
{
    // The constructor is private, out of reach of std::make_shared, hence the explicit new.
    return std::shared_ptr<MLFeatureValue>(new MLFeatureValue(Storage(std::move(array))));
}

std::shared_ptr<MLFeatureValue> MLFeatureValue::make(std::int64_t value)
{
    return std::shared_ptr<MLFeatureValue>(new MLFeatureValue(Storage(value)));
}

std::shared_ptr<MLFeatureValue> MLFeatureValue::make(double value)
{
    return std::shared_ptr<MLFeatureValue>(new MLFeatureValue(Storage(value)));
}

std::shared_ptr<MLFeatureValue> MLFeatureValue::make(std::string value)
{
    return std::shared_ptr<MLFeatureValue>(new MLFeatureValue(Storage(std::move(value))));
}

std::shared_ptr<MLMultiArray> const& MLFeatureValue::multiArrayValue() const
{
    // The getter returns a reference, so the null answer needs an object that outlives the call.
    static std::shared_ptr<MLMultiArray> const none;
    auto const* array = std::get_if<std::shared_ptr<MLMultiArray>>(&value_);
    return array ? *array : none;
}

std::int64_t MLFeatureValue::int64Value() const
{
    if (auto const* value = std::get_if<std::int64_t>(&value_))
        return *value;
    // The conversion drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (auto const* value = std::get_if<double>(&value_))
        return static_cast<std::int64_t>(*value);
    return 0;
}

double MLFeatureValue::doubleValue() const
{
    if (auto const* value = std::get_if<double>(&value_))
        return *value;
    if (auto const* value = std::get_if<std::int64_t>(&value_))
        return static_cast<double>(*value);
    return 0;
}

std::string const& MLFeatureValue::stringValue() const
{
    static std::string const none;
    auto const* value = std::get_if<std::string>(&value_);
    return value ? *value : none;
}

} // namespace lumora::coreml
