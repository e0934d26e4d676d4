#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace velquor::detail {

// Whether `path` is `root` or lies below it, compared after making both absolute and normal (no link is followed).
bool isAtOrBelow(std::filesystem::path const& path, std::filesystem::path const& root);
// Whether a repository path is relative and every component is a name: not empty, ".", "..", nor holding a "\0".
bool isPlainRelativePath(std::string_view path);
// Throws std::filesystem::filesystem_error unless `destination` lies strictly inside `folder` as written.
void requireInsideAsWritten(std::filesystem::path const& destination, std::filesystem::path const& folder);
// The same once the parent folder exists: also with every link of the parent folders followed, and the destination
// itself not a link.
void requireInside(std::filesystem::path const& destination, std::filesystem::path const& folder);

// Makes the folder `at` exist one level at a time. Below `root` every folder made or found must be a real folder,
// never a link, so that nothing is made outside through a link planted there; `root` and the folders above it are
// taken as they are. A plain file standing where a folder must be fails the call, unless `replaceFile` is given and the
// file lies at or below `root`: it is then told of the file, which is removed and replaced by a folder. Throws
// std::filesystem::filesystem_error.
void createFoldersWithoutLinks(std::filesystem::path const& at, std::filesystem::path const& root,
    std::function<void(std::filesystem::path const&)> const& replaceFile = {});

} // namespace velquor::detail
