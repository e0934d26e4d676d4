/*
 * Keeps download destinations inside their folder, by comparing paths as text and by looking at
 * links on disk. The text checks need nothing to exist; requireInside adds the disk checks to
 * them, and createFoldersWithoutLinks walks down from the file system root, testing each level
 * before it enters the next. Refusals and failed folder creation are reported as filesystem_error.
 */
#include "engine/foundation/download/detail/HubPaths.hpp"

#include "platform/files/Files.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace velquor::detail {

namespace fs = std::filesystem;

namespace {

bool isStrictlyBelow(fs::path const& path, fs::path const& root)
{
    // isAtOrBelow also accepts the root itself, so equality is ruled out separately.
    return isAtOrBelow(path, root) && fs::absolute(path).lexically_normal() != fs::absolute(root).lexically_normal();
}

[[noreturn]] void refuse(fs::path const& destination)
{
    throw fs::filesystem_error(
        "the destination leaves its folder", destination, std::make_error_code(std::errc::operation_not_permitted));
}

} // namespace

bool isAtOrBelow(fs::path const& path, fs::path const& root)
{
    // Whole components are compared, not characters: against "/a", "/a/b" gives "b" and passes,
    // while "/ab" gives "../ab" and fails. The root itself gives "." and passes.
    auto relative = fs::absolute(path).lexically_normal().lexically_relative(fs::absolute(root).lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

bool isPlainRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        auto const slash = path.find('/', start);
        auto const component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // "a//b" and "a/" both yield an empty component, so doubled and trailing slashes are
        // refused.
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

void requireInsideAsWritten(fs::path const& destination, fs::path const& folder)
{
    if (!isStrictlyBelow(destination, folder)) {
        refuse(destination);
    }
}

void requireInside(fs::path const& destination, fs::path const& folder)
{
    requireInsideAsWritten(destination, folder);
    // symlink_status looks at the link itself, so a link whose target is missing is refused too.
    if (!lumora::files::isInside(folder, destination) || fs::is_symlink(fs::symlink_status(destination))) {
        refuse(destination);
    }
}

void createFoldersWithoutLinks(
    fs::path const& at, fs::path const& root, std::function<void(fs::path const&)> const& replaceFile)
{
    auto const target = fs::absolute(at).lexically_normal();
    fs::path current = target.root_path();
    for (auto const& component : target.relative_path()) {
        if (component.empty()) {
            continue;
        }
        current /= component;
        bool const inside = isStrictlyBelow(current, root);
        auto status = fs::symlink_status(current);
        if (!fs::exists(status)) {
            // EEXIST is accepted because something else may have created the entry since the
            // check; the status is then read again to see what it is.
            if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) {
                throw fs::filesystem_error("create folder", current, std::error_code(errno, std::generic_category()));
            }
            status = fs::symlink_status(current);
        }
        if (fs::is_symlink(status)) {
            // `inside` is false for the root itself, so the root may be a link, which is then
            // followed.
            if (inside) {
                throw fs::filesystem_error("a link stands in the models folder where a folder must be", current,
                    std::make_error_code(std::errc::too_many_symbolic_link_levels));
            }
            status = fs::status(current);
        }
        if (fs::is_directory(status)) {
            continue;
        }
        if (!replaceFile || !isAtOrBelow(current, root)) {
            throw fs::filesystem_error(
                "a file blocks the folder", current, std::make_error_code(std::errc::not_a_directory));
        }
        // The callback runs before the removal, while the file can still be read.
        replaceFile(current);
        fs::remove(current);
        if (::mkdir(current.c_str(), 0755) != 0 || !fs::is_directory(fs::symlink_status(current))) {
            throw fs::filesystem_error("create folder", current, std::make_error_code(std::errc::not_a_directory));
        }
    }
}

} // namespace velquor::detail
