#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace velquor {

// A failure of AudioConverter. what() is the English description of the case.
class AudioConverterError : public std::runtime_error {
public:
    enum class Kind {
        conversionFailed,
        sampleBufferCopyFailed,
        failedToCreateConverter,
        failedToCreateBuffer,
        sampleBufferFormatMissing,
        failedToCreateSourceFormat,
    };

    // `underlying` is the description of the error behind the failure, when there is one.
    static AudioConverterError conversionFailed(std::optional<std::string> underlying = std::nullopt);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();

    Kind kind() const { return kind_; }
    std::optional<std::string> const& underlying() const { return underlying_; }
    std::int32_t status() const { return status_; } // sampleBufferCopyFailed only; 0 otherwise

private:
    AudioConverterError(Kind kind, std::string const& description);

    Kind kind_;
    std::optional<std::string> underlying_;
    std::int32_t status_ = 0;
};

} // namespace velquor
