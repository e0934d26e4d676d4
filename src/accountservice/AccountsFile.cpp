#include "accountservice/AccountsFile.hpp"

#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <ctime>

namespace lumora::accountservice {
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

// Under a name nobody else uses: a set-aside file is never replaced.
fs::path setAsideDamaged(fs::path const& path, Clock const& clock)
{
    auto const base = path.stem().string() + "-damaged-" + utcStamp(clock.now());
    for (int attempt = 1;; ++attempt) {
        // Appended piece by piece: g++ 12 misreads a concatenated temporary as an overflow in Release.
        auto name = base;
        if (attempt > 1) {
            name += '-';
            name += std::to_string(attempt);
        }
        name += ".json";
        try {
            files::moveItem(path, path.parent_path() / name);
            return path.parent_path() / name;
        } catch (files::FileError const& error) {
            if (error.kind() != files::FileError::Kind::alreadyExists || attempt == 100) {
                throw;
            }
        }
    }
}

} // namespace

AccountsFile::AccountsFile(fs::path path, Clock const& clock)
    : path_(std::move(path))
    , clock_(clock)
{
}

AccountsFile::Loaded AccountsFile::load(std::function<void(nlohmann::json const&)> const& accept) const
{
    auto const bytes = files::readFileIfPresent(path_);
    if (!bytes) {
        return {};
    }
    auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_discarded() && document.is_object()) {
        try {
            accept(document);
            return { std::move(document), std::nullopt };
        } catch (std::exception const&) {
            // damaged: set aside below
        }
    }
    return { std::nullopt, setAsideDamaged(path_, clock_) };
}

void AccountsFile::save(nlohmann::json const& document) const
{
    files::createDirectories(path_.parent_path(), files::FileProtection::complete);
    files::atomicWrite(path_, document.dump(2) + "\n", files::FileProtection::complete);
}

} // namespace lumora::accountservice
