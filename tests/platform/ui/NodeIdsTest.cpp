#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/NodeIds.hpp"

// The short names a surface's pages know its nodes by.

namespace lumora::ui {
namespace {

TEST(NodeIds, ANameStaysItsNodesAndNamesNothingElse)
{
    NodeIds ids;
    auto const first = ids.of(":Window/0:Row//#save:Button/");
    auto const second = ids.of(":Window/0:Row//#cancel:Button/");
    EXPECT_NE(first, second);
    EXPECT_EQ(ids.of(":Window/0:Row//#save:Button/"), first);
    EXPECT_LE(first.size(), 2U);
    EXPECT_EQ(ids.identityOf(first), ":Window/0:Row//#save:Button/");
    for (auto const* name : { "zzz", "", "A", "01", "a-b", "0000000000000000" })
        EXPECT_EQ(ids.identityOf(name), std::nullopt) << name;
}

// A sweep forgets the nodes that left; one that comes back takes a new name, and the old one names nothing, so that a
// page still showing it cannot reach another node. A shell written before the sweep holds its names only if its node
// stayed.
TEST(NodeIds, ANodeThatLeftIsForgottenAndComesBackUnderANewName)
{
    NodeIds ids;
    auto root = std::make_shared<Node>();
    root->identity = ":Window/";
    auto kept = std::make_shared<Node>();
    kept->identity = ":Window/0:Kept/";
    root->children.push_back(kept);
    auto const rootName = ids.of(root->identity), keptName = ids.of(kept->identity);
    kept->written.valid = true;
    Node gone;
    gone.identity = ":Window/1:Gone/";
    gone.written.valid = true;
    auto const goneName = ids.of(gone.identity);
    for (int i = 0; i < 2000; ++i)
        ids.of(":Window/2:Row/" + std::to_string(i));
    auto const sweepBefore = ids.sweep();
    ids.keepOnlyBelow(*root);
    ASSERT_EQ(ids.sweep(), sweepBefore + 1);
    EXPECT_EQ(ids.size(), 2U);
    EXPECT_EQ(ids.of(root->identity), rootName);
    EXPECT_EQ(ids.of(kept->identity), keptName);
    EXPECT_EQ(kept->written.names, ids.sweep()) << "the kept node's shell still holds the names the page knows";
    EXPECT_NE(gone.written.names, ids.sweep()) << "the gone node's shell is written again if it comes back";
    EXPECT_EQ(ids.identityOf(goneName), std::nullopt);
    EXPECT_NE(ids.of(gone.identity), goneName);
}

} // namespace
} // namespace lumora::ui
