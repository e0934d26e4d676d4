#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The polyphonic characters and their bopomofo labels, from "POLYPHONIC_CHARS.txt" lines "<hanzi><sep><bopomofo>".
// The sorted distinct labels are the polyphone model's classes. Immutable once built.
class MandarinPolyphoneCatalog {
public:
    class LoadError : public std::runtime_error {
    public:
        enum class Kind { malformed };
        static LoadError malformed(std::string message);

        Kind kind() const { return Kind::malformed; }
        std::string const& message() const { return message_; }

    private:
        explicit LoadError(std::string message);
        std::string message_;
    };

    // Characters are keyed by their NFC form: canonically equivalent characters are one.
    using CharMap = std::unordered_map<std::string, std::vector<std::int64_t>>;

    MandarinPolyphoneCatalog() = default;
    // Throws LoadError at the first malformed line; nothing is built.
    explicit MandarinPolyphoneCatalog(std::string_view text);
    // A read failure is the file error, text that is not UTF-8 the text error, both unchanged.
    static MandarinPolyphoneCatalog load(std::filesystem::path const& fileURL);

    std::vector<std::string> const& chars() const { return chars_; }
    std::vector<std::string> const& labels() const { return labels_; }
    CharMap const& candidatesByChar() const { return candidatesByChar_; }
    std::unordered_map<std::string, std::int64_t> const& charIndex() const { return charIndex_; }

    // The character's label indices, or none when it is not in the catalogue.
    std::vector<std::int64_t> const* candidates(std::string_view character) const;
    std::optional<std::string> bopomofo(std::int64_t forLabel) const;
    std::optional<std::string> bopomofoDigitForm(std::int64_t forLabel) const;

    // The label's final tone mark as a trailing digit (ˊ 2, ˇ 3, ˋ 4, ˙ 5), or 1 appended without one.
    static std::string toneDigitForm(std::string_view label);

private:
    std::vector<std::string> chars_;
    std::vector<std::string> labels_;
    CharMap candidatesByChar_;
    std::unordered_map<std::string, std::int64_t> charIndex_;
};

} // namespace velquor
