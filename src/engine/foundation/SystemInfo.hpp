#pragma once

#include "engine/foundation/AppLogger.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace velquor {

// Where host facts are read: the machine's own folders unless a test names a prepared tree.
struct SystemInfoSources {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
};

// Facts about the host, read from /proc and /sys. Every function may be called from any thread and never fails.
class SystemInfo {
public:
    SystemInfo() = delete;

    using Sources = SystemInfoSources;

#if defined(__x86_64__)
    static constexpr bool isIntelMac = true;
    static constexpr bool isAppleSilicon = false;
#elif defined(__aarch64__)
    static constexpr bool isIntelMac = false;
    static constexpr bool isAppleSilicon = true;
#else
    static constexpr bool isIntelMac = false;
    static constexpr bool isAppleSilicon = false;
#endif

    // "Linux <kernel release>, arch=…, chip=…, cores=<online>/<present>, mem=…, rosetta=false" on one line. The chip is
    // the processor's model name, else the machine's model, else "UnknownChip".
    static std::string summary(Sources const& sources = {});
    // Logs "Host environment: " and the summary at info, once per process whoever calls.
    static void logOnce(AppLogger const& logger);

    static std::optional<std::uint64_t> currentResidentMemoryBytes(Sources const& sources = {});
    static std::optional<std::uint64_t> peakResidentMemoryBytes(Sources const& sources = {});
    // The machine's memory, from /proc/meminfo's MemTotal.
    static std::optional<std::uint64_t> physicalMemoryBytes(Sources const& sources = {});

    // Binary multiples in the style of a memory size: "512 bytes", "16 GB", "15.6 GB".
    static std::string formattedMemory(std::uint64_t bytes);
};

// Remembers whether the host summary was logged. The process has one, `shared()`; any thread.
class SystemInfoReporter {
public:
    static SystemInfoReporter& shared();

    // Logs the summary through `logger` on the first call only.
    void logOnce(AppLogger const& logger, SystemInfo::Sources const& sources = {});

private:
    std::mutex mutex_; // guards: didLog_
    bool didLog_ = false;
};

} // namespace velquor
