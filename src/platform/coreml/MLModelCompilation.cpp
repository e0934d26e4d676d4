/*
 * Turns a model package into a private per-user copy that can be loaded later. The package is
 * checked and loaded once before anything is written, so a bad one leaves no trace on disk. The
 * copy is built in full under a temporary name inside the cache folder, then moved to a place
 * derived from the source's path. That order matters: readers look only at the final place, and
 * the renames there work on whole folders. Failures found here are thrown as io errors, while
 * those from the trial load pass through unchanged.
 */
#include "platform/coreml/MLModelCompilation.hpp"

#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::coreml {
namespace fs = std::filesystem;
namespace {

std::string const compiledSuffix = ".mlmodelc";

MLModelError ioError(std::string context) { return MLModelError(MLModelError::Kind::io, std::move(context)); }

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

std::optional<fs::path> absoluteVariable(char const* name)
{
    char const* value = std::getenv(name);
    // An empty or relative value counts as unset, so with XDG_CACHE_HOME=cache and HOME=/home/u
    // the caller falls through to /home/u/.cache.
    if (value == nullptr || *value == '\0' || !fs::path(value).is_absolute())
        return std::nullopt;
    return fs::path(value);
}

void checkSource(fs::path const& source)
{
    std::error_code error;
    // The error code overload returns false on failure, so an unreadable path is reported as a
    // missing folder.
    if (!fs::is_directory(source, error))
        throw ioError("no model folder to compile at " + source.string());
    if (source.filename().string().ends_with(compiledSuffix))
        throw ioError("already compiled: " + source.string());
    for (char const* file : { "model.onnx", "coremldata.bin" }) {
        if (!fs::is_regular_file(source / file, error))
            throw ioError(std::string("no ") + file + " in " + source.string());
    }
}

// Made when missing with the given mode; an existing one must be a real folder of this user, and is made owner-only
// when `ownerOnly`, so nobody else can place or swap a model that is then loaded.
void ensurePrivateFolder(fs::path const& folder, bool ownerOnly)
{
    mode_t const mode = ownerOnly ? 0700 : 0755;
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        throw ioError("cannot make " + folder.string() + ": " + errnoText(errno));
    struct stat info { };
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &info) != 0)
        throw ioError("cannot examine " + folder.string() + ": " + errnoText(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw ioError("not a folder of this user: " + folder.string());
    if (ownerOnly && (info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw ioError("cannot make " + folder.string() + " private: " + errnoText(errno));
}

fs::path preparedCompiledFolder()
{
    auto const folder = compiledModelsFolder();
    std::error_code error;
    // Creates only the cache root, two levels up. Its error is dropped because the mkdir of the
    // next level then fails and reports the cause.
    fs::create_directories(folder.parent_path().parent_path(), error);
    ensurePrivateFolder(folder.parent_path(), true);
    ensurePrivateFolder(folder, true);
    return folder;
}

// The key depends on the path, not the contents, so an edited package keeps its place. It is the
// first 32 hex digits, or 128 bits, of the digest.
std::string sourceKey(fs::path const& source)
{
    std::error_code error;
    auto absolute = fs::weakly_canonical(fs::absolute(source), error);
    if (error)
        absolute = fs::absolute(source).lexically_normal();
    return crypto::Sha256::hexDigest(absolute.string()).substr(0, 32);
}

// Moves the finished copy into place: a plain rename the first time, else an exchange with the old copy, which is
// then removed. Never leaves the place empty for a reader.
void installCopy(fs::path const& staged, fs::path const& destination)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return;
        // These two codes mean that a copy is already there; any other is final.
        if (errno != EEXIST && errno != ENOTEMPTY)
            throw ioError("cannot place " + destination.string() + ": " + errnoText(errno));
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            std::error_code error;
            // After the exchange the staged name holds the old copy, so this removes that one. A
            // failure is ignored, as the new copy is already in place.
            fs::remove_all(staged, error);
            return;
        }
        // ENOENT means the destination vanished between the two calls, so the next round tries the
        // plain rename again.
        if (errno != ENOENT)
            throw ioError("cannot replace " + destination.string() + ": " + errnoText(errno));
    }
    throw ioError("cannot place " + destination.string() + ": it keeps changing");
}

} // namespace

fs::path compiledModelsFolder()
{
    if (auto cache = absoluteVariable("XDG_CACHE_HOME"))
        return *cache / "velquor" / "compiled";
    if (auto home = absoluteVariable("HOME"))
        return *home / ".cache" / "velquor" / "compiled";
    throw ioError("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
}

fs::path compileModel(fs::path const& source)
{
    checkSource(source);
    // The loaded model is dropped at once; only the exceptions matter here.
    MLModel::load(source, MLModelConfiguration { .computeUnits = MLComputeUnits::cpuOnly });

    auto const folder = preparedCompiledFolder();
    auto const destination = folder / sourceKey(source);
    // Six bytes give twelve hex digits, so simultaneous compilations of one source stage in
    // separate folders.
    auto const randomBytes = crypto::secureRandomBytes(6);
    // Staging beside the destination keeps both on one file system, which rename requires.
    auto const staged = folder
        / ("." + destination.filename().string() + ".tmp-"
            + crypto::lowerCaseHex(
                std::span(reinterpret_cast<std::uint8_t const*>(randomBytes.data()), randomBytes.size())));
    // Tiny.mlpackage becomes Tiny.mlmodelc, one level below the folder that is swapped.
    auto const compiledName = source.stem().string() + compiledSuffix;
    std::error_code error;
    fs::create_directory(staged, error);
    if (!error)
        fs::copy(source, staged / compiledName, fs::copy_options::recursive, error);
    if (error) {
        // A separate code keeps the cleanup from overwriting the error reported below.
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        throw ioError("cannot copy " + source.string() + " into " + folder.string() + ": " + error.message());
    }
    try {
        installCopy(staged, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        throw;
    }
    return destination / compiledName;
}

// Taking the path by value lets the coroutine frame own it, so the caller's path may go away
// before the task runs.
Task<fs::path> compileModelAsync(fs::path source) { co_return compileModel(source); }

} // namespace lumora::coreml
