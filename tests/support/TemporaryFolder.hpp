#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace lumora::test {

// A fresh, private (0700) folder under the system temporary folder, removed with
// everything in it when the object goes away. Move-only so one owner removes it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string const& prefix = "lumora-test")
    {
        auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path_ = pattern;
    }

    TemporaryFolder(TemporaryFolder&& other) noexcept
        : path_(std::exchange(other.path_, {}))
    {
    }

    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept
    {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }

    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    ~TemporaryFolder() { remove(); }

    std::filesystem::path const& path() const { return path_; }

    // Path of an entry inside the folder; nothing is created.
    std::filesystem::path operator/(std::filesystem::path const& relative) const { return path_ / relative; }

private:
    void remove() noexcept
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            path_.clear();
        }
    }

    std::filesystem::path path_;
};

} // namespace lumora::test
