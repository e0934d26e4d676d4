#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace lumora::coreml {

// Failures of the model stand-in: arrays, model folders and descriptions, inputs, and the runtime's own errors.
class MLModelError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        invalidArray, // a multi-array that cannot be built as asked
        io, // a model folder or file that is missing or unreadable
        invalidDescription, // "coremldata.bin" malformed or not matching the model
        featureType, // an input or backing of the wrong name, type or shape
        predictionFailed, // the runtime refused to load or run
    };

    MLModelError(Kind kind, std::string context);

    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }

private:
    Kind kind_;
    std::string context_;
};

} // namespace lumora::coreml
