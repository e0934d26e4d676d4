#include "platform/files/DamagedFile.hpp"

#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <ctime>
#include <string>

namespace lumora::files {
namespace fs = std::filesystem;

namespace {

std::string utcStamp(Date date)
{
    auto const seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

} // namespace

fs::path setAsideDamaged(fs::path const& path, Date now)
{
    auto const base = path.stem().string() + "-damaged-" + utcStamp(now);
    for (int attempt = 1;; ++attempt) {
        // Appended piece by piece: g++ 12 misreads a concatenated temporary as an overflow in Release.
        auto name = base;
        if (attempt > 1) {
            name += '-';
            name += std::to_string(attempt);
        }
        name += ".json";
        auto copy = path.parent_path() / name;
        try {
            moveItem(path, copy);
            return copy;
        } catch (FileError const& error) {
            if (error.kind() != FileError::Kind::alreadyExists || attempt == 100) {
                throw;
            }
        }
    }
}

} // namespace lumora::files
