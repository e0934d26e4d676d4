#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// A model of the end-of-utterance decoder returned without an output it must give (or gave it as no multi-array).
class RnntDecoderError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind { missingOutput };

    static RnntDecoderError missingOutput(std::string featureName);

    Kind kind() const noexcept { return kind_; }
    std::string const& featureName() const noexcept { return featureName_; }

private:
    RnntDecoderError(Kind kind, std::string featureName);

    Kind kind_;
    std::string featureName_;
};

} // namespace velquor
