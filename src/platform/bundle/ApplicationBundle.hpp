#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace lumora {

// The tree the running executable belongs to, which holds every file it reads at run time: share/lumora/ (the
// resources and the page's browser libraries) and lib/ (the model runtime). The build places them there, so that
// whoever runs the executable finds them, whatever their HOME and working directory. A value.
class ApplicationBundle {
public:
    // A file the executable needs, relative to its tree, with its SHA-256 in lower-case hexadecimal.
    struct File {
        char const* relativePath;
        char const* sha256;
    };

    explicit ApplicationBundle(std::filesystem::path root);
    // The running executable's tree: the folder above the executable's own (the build folder, for build/src/lumora
    // and build/tests/*). Throws BundleError(notFound) when the executable's path cannot be read.
    static ApplicationBundle const& current();

    std::filesystem::path const& root() const { return root_; }
    std::filesystem::path resourceFolder() const;
    std::filesystem::path libraryFolder() const;
    // The command that puts the tree's run-time files back, for messages about a missing or damaged one.
    std::string restoreCommand() const;

    // Reads every file through. Throws BundleError: runtimeFileMissing for the first one absent or unreadable,
    // runtimeFileDamaged for one whose SHA-256 differs; both name the file and restoreCommand().
    void verify(std::span<File const> files) const;

private:
    std::filesystem::path root_;
};

} // namespace lumora
