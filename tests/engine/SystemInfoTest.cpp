/*
 * Checks host facts parsed from Linux proc and sys files, and the one-line summary built from
 * them. Tests write small text files into a temporary tree and pass its two roots to the
 * functions, so expected values do not depend on the machine. The memory readers are also called
 * without sources, where only loose bounds can be asserted. The last test captures log output to
 * show that the reporter emits the summary once.
 */
#include "engine/foundation/SystemInfo.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velquor {
namespace {

// A prepared /proc and /sys holding only the files a case writes.
class HostTree {
public:
    // The path must be relative, because joining an absolute one would discard the temporary
    // folder. Writing a path again replaces its contents, and binary mode keeps embedded NUL
    // bytes. The stream is a temporary, so the file is closed before the caller goes on to read
    // it.
    void write(std::filesystem::path const& relative, std::string const& contents) const
    {
        auto const path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

    SystemInfoSources sources() const { return { folder_ / "proc", folder_ / "sys" }; }

private:
    lumora::test::TemporaryFolder folder_ { "velquor-host" };
};

std::string const architecture = SystemInfo::isIntelMac ? "x86_64" : (SystemInfo::isAppleSilicon ? "arm64" : "unknown");

struct ChipCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string chip;
};

class SystemInfoChip : public testing::TestWithParam<ChipCase> { };

TEST_P(SystemInfoChip, SummaryNamesTheProcessorElseTheMachineModel)
{
    HostTree tree;
    tree.write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    tree.write("proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1 kB\n");
    // Range lists are counted by CPU: 0-3 gives 4 online, and 0-5,8-9 gives 6 + 2 = 8 present,
    // hence cores=4/8.
    tree.write("sys/devices/system/cpu/online", "0-3\n");
    tree.write("sys/devices/system/cpu/present", "0-5,8-9\n");
    for (auto const& [path, contents] : GetParam().files) {
        tree.write(path, contents);
    }

    EXPECT_EQ(SystemInfo::summary(tree.sources()),
        "Linux 6.1.0-test, arch=" + architecture + ", chip=" + GetParam().chip
            + ", cores=4/8, mem=16 GB, rosetta=false");
}

// A model name in cpuinfo wins over the firmware product name, and a cpuinfo without one falls
// through to the next source. The device tree string is given an explicit length of 13 to keep its
// trailing NUL after 12 visible characters; the expected chip shows that it is stripped.
INSTANTIATE_TEST_SUITE_P(SystemInfo, SystemInfoChip,
    testing::Values(ChipCase { "processorModelName",
                        { { "proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\n" },
                            { "sys/devices/virtual/dmi/id/product_name", "Board\n" } },
                        "Test CPU @ 3.00GHz" },
        ChipCase { "deviceTreeModel",
            { { "proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\n" },
                { "sys/firmware/devicetree/base/model", std::string("Pi 5 Model B\0", 13) } },
            "Pi 5 Model B" },
        ChipCase {
            "firmwareProductName", { { "sys/devices/virtual/dmi/id/product_name", "Standard PC\n" } }, "Standard PC" },
        ChipCase { "nothingKnown", {}, "UnknownChip" }),
    [](auto const& info) { return info.param.name; });

TEST(SystemInfo, ResidentMemoryFromTheProcessStatus)
{
    HostTree tree;
    tree.write("proc/self/status", "Name:\ttest\nVmHWM:\t  2048 kB\nVmRSS:\t  1024 kB\n");
    EXPECT_EQ(SystemInfo::currentResidentMemoryBytes(tree.sources()), 1024U * 1024U);
    EXPECT_EQ(SystemInfo::peakResidentMemoryBytes(tree.sources()), 2048U * 1024U);

    // A missing file yields no value rather than zero.
    HostTree empty;
    EXPECT_EQ(SystemInfo::currentResidentMemoryBytes(empty.sources()), std::nullopt);
    EXPECT_EQ(SystemInfo::peakResidentMemoryBytes(empty.sources()), std::nullopt);

    // Current is read before peak: the peak only grows, so a later peak cannot be below an earlier
    // current value, whereas the opposite order could fail if memory grew in between.
    auto const current = SystemInfo::currentResidentMemoryBytes();
    auto const peak = SystemInfo::peakResidentMemoryBytes();
    ASSERT_TRUE(current && peak);
    EXPECT_GT(*current, 0U);
    EXPECT_GE(*peak, *current);
}

TEST(SystemInfo, PhysicalMemoryFromMemTotal)
{
    HostTree tree;
    // MemTotal comes second, so the reader has to match the key and not take the first line. The
    // byte count exceeds 32 bits, hence the ULL in the expectation.
    tree.write("proc/meminfo", "MemFree:         1 kB\nMemTotal:       8283750 kB\n");
    EXPECT_EQ(SystemInfo::physicalMemoryBytes(tree.sources()), 8283750ULL * 1024U);
    HostTree empty;
    EXPECT_EQ(SystemInfo::physicalMemoryBytes(empty.sources()), std::nullopt);
    auto const machine = SystemInfo::physicalMemoryBytes();
    ASSERT_TRUE(machine);
    EXPECT_GT(*machine, 0U);
}

TEST(SystemInfo, MemoryInBinaryMultiples)
{
    EXPECT_EQ(SystemInfo::formattedMemory(512), "512 bytes");
    EXPECT_EQ(SystemInfo::formattedMemory(1024), "1 KB");
    EXPECT_EQ(SystemInfo::formattedMemory(16ULL << 30), "16 GB");
    // 16318480 kB / 1048576 is about 15.56, rounded to one decimal; whole results such as 16 GB
    // carry no decimal.
    EXPECT_EQ(SystemInfo::formattedMemory(16318480ULL * 1024), "15.6 GB");
}

TEST(SystemInfo, SummaryIsLoggedOnce)
{
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope(sink);
    HostTree tree;
    tree.write("proc/cpuinfo", "model name\t: Test CPU\n");
    SystemInfoReporter reporter;
    AppLogger const logger("Host");

    // Both calls use the same reporter, which is what holds back the second message.
    reporter.logOnce(logger, tree.sources());
    reporter.logOnce(logger, tree.sources());

    auto const messages = sink->messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(messages[0].starts_with("Host environment: Linux ")) << messages[0];
    EXPECT_NE(messages[0].find("chip=Test CPU,"), std::string::npos) << messages[0];
}

} // namespace
} // namespace velquor
