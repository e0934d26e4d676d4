/*
 * Describes the host in one line, read from files below the proc and sys roots given in Sources.
 * The small readers return none when a file or value cannot be read, and summary() then puts a
 * fallback or "unknown" in its place. The three memory queries share one path: find the named
 * line, then turn its kilobytes into bytes. The reporter guards a flag with a mutex so that an
 * instance logs the line once.
 */
#include "engine/foundation/SystemInfo.hpp"

#include "platform/text/TextFolding.hpp"

#include <fmt/core.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

namespace velquor {
namespace {

std::optional<std::string> readFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Read through to the end without asking for the size first, since files under /proc commonly
    // report a size of 0.
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Up to the first NUL, as well-formed UTF-8 without surrounding white space.
std::string cleaned(std::string text)
{
    // Device-tree strings end in a NUL, which would otherwise land in the middle of the summary.
    if (auto const nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return lumora::text::trimmingWhitespaceAndNewlines(text);
}

// The value of the first "name: value" line of a /proc file, without surrounding white space.
std::optional<std::string> field(std::filesystem::path const& path, std::string_view name)
{
    auto const contents = readFile(path);
    if (!contents) {
        return std::nullopt;
    }
    std::istringstream lines(*contents);
    for (std::string line; std::getline(lines, line);) {
        // Only the first colon splits the line, so a value may contain colons itself.
        auto const colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // /proc/cpuinfo pads names with tabs before the colon, so the name is trimmed before the
        // exact comparison.
        if (cleaned(line.substr(0, colon)) == name) {
            return cleaned(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

// "16318480 kB" as bytes.
std::optional<std::uint64_t> kilobytes(std::optional<std::string> const& value)
{
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t amount = 0;
    // Parsing stops at the first non-digit, so the unit is skipped without being checked:
    // "16318480 kB" gives 16318480, and times 1024 that is 16710123520. Empty text or a leading
    // sign gives none.
    auto const [end, error] = std::from_chars(value->data(), value->data() + value->size(), amount);
    if (error != std::errc {} || end == value->data()) {
        return std::nullopt;
    }
    return amount * 1024;
}

// The number of processors in a list such as "0-7,9"; none when it cannot be read.
std::optional<unsigned> processorCount(std::filesystem::path const& path)
{
    auto const contents = readFile(path);
    if (!contents) {
        return std::nullopt;
    }
    // For "0-7,9" the first range adds 7 - 0 + 1 = 8 and the lone 9 adds 1, making 9.
    unsigned count = 0;
    std::istringstream ranges(cleaned(*contents));
    for (std::string range; std::getline(ranges, range, ',');) {
        unsigned first = 0;
        unsigned last = 0;
        auto const dash = range.find('-');
        auto const firstText = range.substr(0, dash);
        // Without a dash the number serves as both ends, a range of one processor.
        auto const lastText = dash == std::string::npos ? firstText : range.substr(dash + 1);
        // One unreadable or reversed range discards the whole count, so that a partial number is
        // never reported.
        if (std::from_chars(firstText.data(), firstText.data() + firstText.size(), first).ec != std::errc {}
            || std::from_chars(lastText.data(), lastText.data() + lastText.size(), last).ec != std::errc {}
            || last < first) {
            return std::nullopt;
        }
        count += last - first + 1;
    }
    return count == 0 ? std::nullopt : std::optional<unsigned>(count);
}

// Tries the processor's brand first, then the board or product name; the first source that can be
// read wins. ARM kernels often have no "model name" line, which is where the device tree helps.
std::string chip(SystemInfo::Sources const& sources)
{
    if (auto const brand = field(sources.proc / "cpuinfo", "model name")) {
        return *brand;
    }
    for (auto const& model :
        { sources.sys / "firmware/devicetree/base/model", sources.sys / "devices/virtual/dmi/id/product_name" }) {
        if (auto const text = readFile(model)) {
            return cleaned(*text);
        }
    }
    return "UnknownChip";
}

// Chosen at compile time, so it names the architecture this code was built for.
std::string_view architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

} // namespace

std::string SystemInfo::summary(Sources const& sources)
{
    auto const release = readFile(sources.proc / "sys/kernel/osrelease");
    // hardware_concurrency() may return 0 when the count is unknown, hence the minimum of 1.
    auto const fallback = std::max(std::thread::hardware_concurrency(), 1U);
    auto const online = processorCount(sources.sys / "devices/system/cpu/online").value_or(fallback);
    // Falls back to the online count, so an unreadable list shows as equal numbers, such as 8/8.
    auto const present = processorCount(sources.sys / "devices/system/cpu/present").value_or(online);
    auto const memory = physicalMemoryBytes(sources);
    return fmt::format("Linux {}, arch={}, chip={}, cores={}/{}, mem={}, rosetta=false",
        release ? cleaned(*release) : "unknown", architecture(), chip(sources), online, present,
        memory ? formattedMemory(*memory) : "unknown");
}

// Goes through the process-wide reporter, so callers with different loggers still share one flag.
void SystemInfo::logOnce(AppLogger const& logger) { SystemInfoReporter::shared().logOnce(logger); }

std::optional<std::uint64_t> SystemInfo::currentResidentMemoryBytes(Sources const& sources)
{
    return kilobytes(field(sources.proc / "self/status", "VmRSS"));
}

std::optional<std::uint64_t> SystemInfo::peakResidentMemoryBytes(Sources const& sources)
{
    return kilobytes(field(sources.proc / "self/status", "VmHWM"));
}

std::optional<std::uint64_t> SystemInfo::physicalMemoryBytes(Sources const& sources)
{
    return kilobytes(field(sources.proc / "meminfo", "MemTotal"));
}

std::string SystemInfo::formattedMemory(std::uint64_t bytes)
{
    if (bytes < 1024) {
        return fmt::format("{} bytes", bytes);
    }
    static constexpr std::string_view units[] = { "KB", "MB", "GB", "TB", "PB" };
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so amounts of 1024 PB and more stay in PB.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    // 16710123520 bytes are divided three times to about 15.56 and print as "15.6 GB"; 2048 bytes
    // give "2.0", shortened to "2 KB".
    auto const tenths = fmt::format("{:.1f}", value);
    auto const whole = tenths.ends_with(".0") ? tenths.substr(0, tenths.size() - 2) : tenths;
    return whole + " " + std::string(units[unit]);
}

SystemInfoReporter& SystemInfoReporter::shared()
{
    // Created on the first call; the language makes this initialisation happen once even with
    // several threads.
    static SystemInfoReporter instance;
    return instance;
}

void SystemInfoReporter::logOnce(AppLogger const& logger, SystemInfo::Sources const& sources)
{
    std::lock_guard lock(mutex_);
    if (didLog_) {
        return;
    }
    // Flag and logging share one lock, so of two concurrent callers the second waits and then
    // finds the flag set.
    didLog_ = true;
    logger.info("Host environment: " + SystemInfo::summary(sources));
}

} // namespace velquor
