#include "engine/foundation/download/detail/HubPaths.hpp"

#include "platform/files/Files.hpp"

#include <system_error>

namespace velquor::detail {

namespace fs = std::filesystem;

namespace {

bool isStrictlyBelow(fs::path const& path, fs::path const& root)
{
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
    if (!lumora::files::isInside(folder, destination) || fs::is_symlink(fs::symlink_status(destination))) {
        refuse(destination);
    }
}

} // namespace velquor::detail
