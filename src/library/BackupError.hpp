#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A backup file that cannot be restored; what() is the text shown to the user.
class BackupError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { futureVersion, corrupted };

    static BackupError futureVersion(std::int64_t found, std::int64_t supported);
    // The catalog text of "error.backup.corrupted" in the interface language.
    static BackupError corrupted();

    Kind kind() const { return kind_; }
    std::int64_t foundVersion() const { return found_; }
    std::int64_t supportedVersion() const { return supported_; }

private:
    BackupError(Kind kind, std::string const& description, std::int64_t found, std::int64_t supported);
    Kind kind_;
    std::int64_t found_;
    std::int64_t supported_;
};

} // namespace lumora
