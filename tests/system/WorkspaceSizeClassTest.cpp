#include "system/WorkspaceSizeClass.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora {
namespace {

struct SizeCase {
    char const* name;
    double width;
    double height;
    WorkspaceSizeClass expected;
};

class WorkspaceSizeClassThresholds : public ::testing::TestWithParam<SizeCase> { };

TEST_P(WorkspaceSizeClassThresholds, Classifies)
{
    auto const& c = GetParam();
    EXPECT_EQ(workspaceSizeClass(c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkspaceSizeClassThresholds,
    ::testing::Values(SizeCase { "NarrowBelow1100", 1099, 900, WorkspaceSizeClass::compact },
        SizeCase { "NarrowFractionBelow1100", 1099.5, 900, WorkspaceSizeClass::compact },
        SizeCase { "CornerOfRegular", 1100, 720, WorkspaceSizeClass::regular },
        SizeCase { "WideButShortBelow720", 1600, 719, WorkspaceSizeClass::compact },
        SizeCase { "CornerOfExpanded", 1500, 720, WorkspaceSizeClass::expanded },
        SizeCase { "JustBelowExpanded", 1499.9, 1000, WorkspaceSizeClass::regular },
        SizeCase { "Large", 2560, 1440, WorkspaceSizeClass::expanded }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WorkspaceSizeClass, RawValuesAndOrder)
{
    EXPECT_EQ(workspaceSizeClassFromRaw(0), WorkspaceSizeClass::compact);
    EXPECT_EQ(workspaceSizeClassFromRaw(2), WorkspaceSizeClass::expanded);
    EXPECT_EQ(workspaceSizeClassFromRaw(3), std::nullopt);
    EXPECT_EQ(workspaceSizeClassFromRaw(-1), std::nullopt);
    EXPECT_LT(WorkspaceSizeClass::compact, WorkspaceSizeClass::regular);
    EXPECT_LT(WorkspaceSizeClass::regular, WorkspaceSizeClass::expanded);
    EXPECT_GE(WorkspaceSizeClass::expanded, WorkspaceSizeClass::regular);
}

TEST(WorkspaceSizeClass, EmptyOrUnchangedMeasurementKeepsThePublishedMetrics)
{
    WorkspaceMetrics const current { 1200, 800, WorkspaceSizeClass::regular };
    EXPECT_EQ(remeasuredWorkspace(current, 0, 800), std::nullopt);
    EXPECT_EQ(remeasuredWorkspace(current, 1200, -1), std::nullopt);
    EXPECT_EQ(remeasuredWorkspace(current, std::nan(""), 800), std::nullopt);
    EXPECT_EQ(remeasuredWorkspace(current, 1200, 800), std::nullopt);
    EXPECT_EQ(remeasuredWorkspace(current, 1250, 800), (WorkspaceMetrics { 1250, 800, WorkspaceSizeClass::regular }));
    EXPECT_EQ(remeasuredWorkspace(current, 1000, 800), (WorkspaceMetrics { 1000, 800, WorkspaceSizeClass::compact }));
}

} // namespace
} // namespace lumora
