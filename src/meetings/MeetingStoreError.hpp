#pragma once

#include "runtime/ComponentError.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace lumora {

// Why the meeting library file could not be read; what() is the French description shown to the user.
class MeetingStoreError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { unsupportedVersion, corrupted, consentMissing };

    static constexpr std::int64_t lowestSupportedVersion = 1;
    static constexpr std::int64_t highestSupportedVersion = 1;

    static MeetingStoreError unsupportedVersion(std::int64_t found);
    static MeetingStoreError corrupted();
    static MeetingStoreError consentMissing();

    Kind kind() const { return kind_; }
    std::int64_t foundVersion() const { return found_; } // 0 unless unsupportedVersion

    friend bool operator==(MeetingStoreError const& a, MeetingStoreError const& b)
    {
        return a.kind_ == b.kind_ && a.found_ == b.found_;
    }

private:
    MeetingStoreError(Kind kind, std::string const& description, std::int64_t found);

    Kind kind_;
    std::int64_t found_;
};

// The French text to show for a failure of the meeting library's files: the store's own errors as they are, the
// file system's by their kind and the file's name, anything else as an unexpected failure.
std::string describeMeetingStoreFailure(std::exception const& error);

} // namespace lumora
