#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Failures of the local Parakeet recogniser; what() is the French text shown to the user.
class ParakeetError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { transcriptionFailed, notInstalled, notReady, noAudioCaptured };

    // `detail` is the reason of transcriptionFailed; the other kinds ignore it.
    explicit ParakeetError(Kind kind, std::string detail = {});

    Kind kind() const { return kind_; }
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

} // namespace lumora
