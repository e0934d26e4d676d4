#pragma once

#include <filesystem>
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

} // namespace velquor::detail
