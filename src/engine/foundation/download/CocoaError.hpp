#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor {

// A file-system error as the platform's foundation reports it: a code with the path concerned and a description.
class CocoaError : public std::runtime_error {
public:
    enum class Code : int { fileNoSuchFile = 4, fileReadCorruptFile = 259, userCancelled = 3072 };

    CocoaError(Code code, std::filesystem::path filePath, std::string localizedDescription)
        : std::runtime_error(localizedDescription)
        , code_(code)
        , filePath_(std::move(filePath))
    {
    }

    Code code() const { return code_; }
    std::filesystem::path const& filePath() const { return filePath_; }
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
    std::filesystem::path filePath_;
};

} // namespace velquor
