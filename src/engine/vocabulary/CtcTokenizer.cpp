/*
 * Wraps one shared, read-only BPE tokenizer and turns text into token ids with or without a
 * leading word-boundary mark. Both `load` forms end in the one taking a folder: it checks for the
 * tokenizer file, hands the folder to the BPE loader and stores the result. Failures on the way
 * become an `Error` whose kind tells the step that failed. The encoding methods change no state
 * and differ only in the flag they pass on.
 */
#include "engine/vocabulary/CtcTokenizer.hpp"

#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/files/FileError.hpp"

namespace velquor {
namespace fs = std::filesystem;

CtcTokenizer::Error::Error(Kind kind, std::string description, fs::path folder, std::exception_ptr underlying)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , folder_(std::move(folder))
    , underlying_(std::move(underlying))
{
}

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(fs::path folder)
{
    // The message is built first because `folder` is moved into the error on the next line.
    auto description = "tokenizer.json not found at " + folder.string();
    return { Kind::tokenizerNotFound, std::move(description), std::move(folder) };
}

CtcTokenizer::Error CtcTokenizer::Error::missingFile(std::string name, fs::path folder)
{
    auto description = "Missing required file '" + name + "' in " + folder.string();
    return { Kind::missingFile, std::move(description), std::move(folder) };
}

CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(std::exception_ptr underlying)
{
    // `describeError` needs the exception before it is moved into the error, which keeps it for
    // callers of `underlying`.
    auto description = "Failed to initialize HuggingFace tokenizer: " + describeError(underlying);
    return { Kind::initializationFailed, std::move(description), {}, std::move(underlying) };
}

CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound()
{
    return { Kind::applicationSupportNotFound, "Application Support directory not found" };
}

CtcTokenizer::CtcTokenizer(std::shared_ptr<BpeTokenizer const> tokenizer)
    : bpeTokenizer_(std::move(tokenizer))
{
}

lumora::Task<CtcTokenizer> CtcTokenizer::load(fs::path folder)
{
    std::error_code error;
    // The overload with an error code does not throw for a failed lookup but returns false, so a
    // folder that cannot be examined is also reported as tokenizerNotFound.
    if (!fs::exists(folder / "tokenizer.json", error)) {
        throw Error::tokenizerNotFound(folder);
    }
    std::shared_ptr<BpeTokenizer const> tokenizer;
    try {
        tokenizer = BpeTokenizer::load(folder);
    } catch (...) {
        throw Error::initializationFailed(std::current_exception());
    }
    co_return CtcTokenizer(std::move(tokenizer));
}

lumora::Task<CtcTokenizer> CtcTokenizer::load()
{
    fs::path folder;
    try {
        // Only a FileError from finding the folder is translated; any other exception, and those
        // of the folder-taking `load`, pass through as they are.
        folder = MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetCtc110m);
    } catch (lumora::files::FileError const&) {
        throw Error::applicationSupportNotFound();
    }
    co_return co_await load(std::move(folder));
}

std::vector<std::int64_t> CtcTokenizer::encode(std::string_view text) const
{
    return bpeTokenizer_->encode(text, false, true);
}

std::vector<std::int64_t> CtcTokenizer::encodeWithoutBoundary(std::string_view text) const
{
    return bpeTokenizer_->encode(text, false, false);
}

std::vector<std::vector<std::int64_t>> CtcTokenizer::encodeVariants(std::string_view text) const
{
    auto marked = encode(text);
    auto plain = encodeWithoutBoundary(text);
    // Equal encodings collapse into one, so a caller trying each variant does no work twice.
    if (marked == plain) {
        return { std::move(marked) };
    }
    return { std::move(marked), std::move(plain) };
}

} // namespace velquor
