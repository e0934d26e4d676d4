#pragma once

#include <stdexcept>
#include <string>

namespace velquor {

// An address of the model hub that could not be built.
class ModelRegistryError : public std::runtime_error {
public:
    enum class Kind { invalidURL };

    // "Invalid URL construction: " + the rejected text.
    static ModelRegistryError invalidURL(std::string text);

    Kind kind() const { return kind_; }
    std::string const& text() const { return text_; }

private:
    ModelRegistryError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
};

} // namespace velquor
