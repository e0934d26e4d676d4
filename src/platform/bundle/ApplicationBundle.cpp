/*
 * Finds the tree of the running executable through /proc and checks files in it against known
 * SHA-256 digests. The folder paths are joined from the root without a look at the disk; verify()
 * reads the files and stops at the first that fails.
 */
#include "platform/bundle/ApplicationBundle.hpp"

#include "platform/bundle/BundleError.hpp"
#include "platform/crypto/Sha256.hpp"

#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace lumora {
namespace fs = std::filesystem;

namespace {

// Nothing when the file cannot be opened or read through.
std::optional<std::string> sha256OfFile(fs::path const& path)
{
    std::error_code error;
    // With an error code a missing path gives false instead of an exception; folders are turned
    // away here too.
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    crypto::Sha256 hash;
    std::vector<char> chunk(1 << 20);
    // The last read fails at the end of the file but leaves its bytes: 2.5 MiB arrive as 1, 1 and
    // 0.5 MiB, then gcount() is 0.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        hash.update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    // A read error ends the loop just as the end does, and a digest of half a file must not count.
    if (in.bad()) {
        return std::nullopt;
    }
    auto const digest = hash.finish();
    return crypto::lowerCaseHex(digest);
}

} // namespace

ApplicationBundle::ApplicationBundle(fs::path root)
    : root_(std::move(root))
{
}

ApplicationBundle const& ApplicationBundle::current()
{
    // Set up once, even with several threads calling; after an exception the next call tries
    // again.
    static ApplicationBundle const bundle = [] {
        std::error_code error;
        auto const executable = fs::read_symlink("/proc/self/exe", error);
        if (error) {
            throw BundleError(BundleError::Kind::notFound, "/proc/self/exe", error.message());
        }
        // /x/build/src/lumora gives /x/build.
        return ApplicationBundle(executable.parent_path().parent_path());
    }();
    return bundle;
}

fs::path ApplicationBundle::resourceFolder() const { return root_ / "share" / "lumora"; }

fs::path ApplicationBundle::libraryFolder() const { return root_ / "lib"; }

std::string ApplicationBundle::restoreCommand() const { return "cmake --build " + root_.string() + " --target lumora"; }

void ApplicationBundle::verify(std::span<File const> files) const
{
    for (auto const& file : files) {
        auto const path = root_ / file.relativePath;
        auto const sha256 = sha256OfFile(path);
        if (!sha256) {
            throw BundleError(
                BundleError::Kind::runtimeFileMissing, path.string(), "restore it with: " + restoreCommand());
        }
        if (*sha256 != file.sha256) {
            throw BundleError(
                BundleError::Kind::runtimeFileDamaged, path.string(), "restore it with: " + restoreCommand());
        }
    }
}

} // namespace lumora
