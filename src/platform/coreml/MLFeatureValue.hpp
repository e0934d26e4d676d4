#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace lumora::coreml {

// One value handed to or returned by a model. Shared by reference: a multi-array value holds the array itself, never
// a copy, so chaining one model's output into another's input passes the same memory.
class MLFeatureValue {
public:
    static std::shared_ptr<MLFeatureValue> make(std::shared_ptr<MLMultiArray> array);
    static std::shared_ptr<MLFeatureValue> make(std::int64_t value);
    static std::shared_ptr<MLFeatureValue> make(double value);
    static std::shared_ptr<MLFeatureValue> make(std::string value);

    // The array, or null for any other kind of value.
    std::shared_ptr<MLMultiArray> const& multiArrayValue() const;
    std::int64_t int64Value() const;
    double doubleValue() const;
    std::string const& stringValue() const;

private:
    using Storage = std::variant<std::shared_ptr<MLMultiArray>, std::int64_t, double, std::string>;
    explicit MLFeatureValue(Storage value)
        : value_(std::move(value))
    {
    }

    Storage value_;
};

} // namespace lumora::coreml
