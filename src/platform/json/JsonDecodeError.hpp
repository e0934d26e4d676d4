#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/ComponentError.hpp"

namespace lumora::json {

// A document that could not be read into our types: what went wrong, where (the
// coding path, e.g. "history[2].createdAt") and, for type errors, what was expected.
// The path grows as the error passes out through nested decoders.
class JsonDecodeError : public std::exception, public ComponentError {
public:
    enum class Kind {
        keyNotFound, // a required key is absent
        valueNotFound, // a required value is null
        typeMismatch, // a value of another JSON type than expected
        dataCorrupted, // a value of the right type that makes no sense, or bytes that are no JSON
    };

    static JsonDecodeError keyNotFound(std::string_view key);
    static JsonDecodeError valueNotFound(std::string_view expectedType);
    static JsonDecodeError typeMismatch(std::string_view expectedType, nlohmann::json const& found);
    // A value of the expected JSON type whose shape fits no case of `expectedType`; `description` kept as given.
    static JsonDecodeError typeMismatch(std::string_view expectedType, std::string description);
    // `description` is kept exactly as given.
    static JsonDecodeError dataCorrupted(std::string description);

    Kind kind() const noexcept { return kind_; }
    // Keys joined by ".", indices in brackets; empty at the document's root.
    std::string path() const;
    // Empty unless the kind is valueNotFound or typeMismatch.
    std::string const& expectedType() const noexcept { return expectedType_; }
    // What went wrong, without the path.
    std::string const& description() const noexcept { return description_; }
    // The description followed by the path.
    char const* what() const noexcept override { return message_.c_str(); }

    // Called by decoders on the way out, innermost component first.
    void prependKey(std::string_view key);
    void prependIndex(std::size_t index);

private:
    JsonDecodeError(Kind kind, std::string expectedType, std::string description);
    void updateMessage();

    Kind kind_;
    std::vector<std::variant<std::string, std::size_t>> path_; // outermost first
    std::string expectedType_;
    std::string description_;
    std::string message_;
};

} // namespace lumora::json
