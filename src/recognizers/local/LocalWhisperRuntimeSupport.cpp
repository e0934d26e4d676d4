/*
 * Keeps the record of what the Whisper runtime refuses and works out the machine's thread count
 * and voice-activity model. The shared record is built on first use from the CPU folder, the count
 * of online processors and the application's resource folders. After that only the four flags
 * change, each behind the same mutex, so recognisers on different threads can mark and read them.
 */
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace fs = std::filesystem;
namespace {

// Gives nothing when the file is missing, does not start with a number or holds one too large for
// an int.
std::optional<int> readSmallInteger(fs::path const& file)
{
    std::ifstream in(file);
    int value = 0;
    if (!(in >> value)) {
        return std::nullopt;
    }
    return value;
}

// The application's resource folders, as the catalog looks for its own file.
std::vector<fs::path> applicationResourceFolders()
{
    std::error_code error;
    auto const executable = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> folders;
    // When the executable's path cannot be read, the catalog is asked for its candidates without
    // it.
    for (auto const& file : LocalizedCatalogStore::candidateFiles(
             error ? std::nullopt : std::optional<fs::path>(executable.parent_path()))) {
        folders.push_back(file.parent_path());
    }
    return folders;
}

} // namespace

LocalWhisperRuntimeSupport& LocalWhisperRuntimeSupport::shared()
{
    // A function-local static is initialised once even when several threads arrive together.
    // sysconf gives -1 on failure, which becomes 0 here and ends as one thread after the clamp.
    static LocalWhisperRuntimeSupport support(whisperThreadCount(physicalCoreCount("/sys/devices/system/cpu"),
                                                  static_cast<int>(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN)))),
        findVadModel(applicationResourceFolders()));
    return support;
}

bool LocalWhisperRuntimeSupport::extendedArgumentsUnsupported() const
{
    std::lock_guard lock(mutex_);
    return extendedArgumentsUnsupported_;
}

void LocalWhisperRuntimeSupport::markExtendedArgumentsUnsupported()
{
    std::lock_guard lock(mutex_);
    extendedArgumentsUnsupported_ = true;
}

bool LocalWhisperRuntimeSupport::modernAudioUnsupported() const
{
    std::lock_guard lock(mutex_);
    return modernAudioUnsupported_;
}

void LocalWhisperRuntimeSupport::markModernAudioUnsupported()
{
    std::lock_guard lock(mutex_);
    modernAudioUnsupported_ = true;
}

bool LocalWhisperRuntimeSupport::singingUnsupported() const
{
    std::lock_guard lock(mutex_);
    return singingUnsupported_;
}

void LocalWhisperRuntimeSupport::markSingingUnsupported()
{
    std::lock_guard lock(mutex_);
    singingUnsupported_ = true;
}

bool LocalWhisperRuntimeSupport::serveUnsupported() const
{
    std::lock_guard lock(mutex_);
    return serveUnsupported_;
}

void LocalWhisperRuntimeSupport::markServeUnsupported()
{
    std::lock_guard lock(mutex_);
    serveUnsupported_ = true;
}

int whisperThreadCount(int physicalCores, int activeProcessors)
{
    return std::clamp(physicalCores > 0 ? physicalCores : activeProcessors, 1, 32);
}

int physicalCoreCount(fs::path const& cpuFolder)
{
    // Hardware threads of one core share both identifiers and count once. Core 0 of package 0 and
    // core 0 of package 1 stay two entries.
    std::set<std::pair<int, int>> cores;
    std::error_code error;
    for (fs::directory_iterator entry(cpuFolder, error), end; !error && entry != end; entry.increment(error)) {
        auto const name = entry->path().filename().string();
        // Keeps "cpu0" or "cpu12" and passes over "cpufreq", "cpuidle" and a bare "cpu".
        if (name.size() < 4 || !name.starts_with("cpu")
            || !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        auto const package = readSmallInteger(entry->path() / "topology" / "physical_package_id");
        auto const core = readSmallInteger(entry->path() / "topology" / "core_id");
        if (package && core) {
            cores.emplace(*package, *core);
        }
    }
    return static_cast<int>(cores.size());
}

std::optional<fs::path> findVadModel(std::vector<fs::path> const& resourceFolders)
{
    for (auto const& folder : resourceFolders) {
        // With an error code, a folder that is missing or unreadable counts as having no model
        // instead of throwing.
        std::error_code error;
        auto const file = folder / "silero-vad.bin";
        if (fs::is_regular_file(file, error)) {
            return file;
        }
    }
    return std::nullopt;
}

} // namespace lumora
