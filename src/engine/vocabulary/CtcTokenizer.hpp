#pragma once

#include "engine/vocabulary/BpeTokenizer.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The CTC model's tokenizer: one BPE tokenizer read from a CTC model folder, with encodings that do or do not begin
// with a word-boundary mark. Immutable once loaded: any number of threads may encode at once.
class CtcTokenizer {
public:
    class Error : public std::runtime_error, public lumora::ComponentError {
    public:
        enum class Kind { tokenizerNotFound, missingFile, initializationFailed, applicationSupportNotFound };

        static Error tokenizerNotFound(std::filesystem::path folder);
        static Error missingFile(std::string name, std::filesystem::path folder);
        static Error initializationFailed(std::exception_ptr underlying);
        static Error applicationSupportNotFound();

        Kind kind() const noexcept { return kind_; }
        std::filesystem::path const& folder() const noexcept { return folder_; }
        // The BPE loader's error of initializationFailed, else null.
        std::exception_ptr const& underlying() const noexcept { return underlying_; }

    private:
        Error(
            Kind kind, std::string description, std::filesystem::path folder = {}, std::exception_ptr underlying = {});

        Kind kind_;
        std::filesystem::path folder_;
        std::exception_ptr underlying_;
    };

    // Reads `folder`/"tokenizer.json". Throws Error: tokenizerNotFound without that file (the loader is not called),
    // initializationFailed wrapping any error of the BPE loader.
    static lumora::Task<CtcTokenizer> load(std::filesystem::path folder);
    // From the default folder of the 110M CTC model; applicationSupportNotFound when the environment names no data
    // folder and no home folder.
    static lumora::Task<CtcTokenizer> load();

    // With one leading word-boundary mark: the form of a word's start.
    std::vector<std::int64_t> encode(std::string_view text) const;
    // Without it: the form of a continuation.
    std::vector<std::int64_t> encodeWithoutBoundary(std::string_view text) const;
    // Both encodings, the marked one first; only one when they are equal.
    std::vector<std::vector<std::int64_t>> encodeVariants(std::string_view text) const;

    BpeTokenizer const& bpeTokenizer() const { return *bpeTokenizer_; }

private:
    explicit CtcTokenizer(std::shared_ptr<BpeTokenizer const> tokenizer);

    std::shared_ptr<BpeTokenizer const> bpeTokenizer_;
};

} // namespace velquor
