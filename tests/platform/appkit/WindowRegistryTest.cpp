#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/appkit/AppKitError.hpp"
#include "platform/appkit/WindowRegistry.hpp"

namespace lumora::appkit {
namespace {

const WindowStyle kWindow { "main", "Orvalin" };
const WindowStyle kOverlay { "overlay", "Dictée", true, true, true }; // floating, non-activating panel
const WindowStyle kSheetPanel { "export", "Exporter", true, false, false }; // a panel that may take the keyboard

std::vector<WindowNumber> order(WindowRegistry const& r)
{
    std::vector<WindowNumber> out;
    for (auto const& w : r.windows())
        out.push_back(w.number);
    return out;
}

struct WindowRegistryRules : ::testing::Test {
    WindowRegistry windows;
    std::vector<std::optional<WindowNumber>> keyChanges;
    ui::Connection keyWatch
        = windows.keyWindowChanged().connect([this](auto const& key) { keyChanges.push_back(key); });
};

TEST_F(WindowRegistryRules, KeyAndOrderFollowOpeningRaisingAndClosing)
{
    auto a = windows.open(kWindow);
    auto b = windows.open(kWindow);
    EXPECT_EQ(order(windows), (std::vector { b, a }));
    EXPECT_EQ(windows.keyWindow(), b);

    // The overlay floats in front of every ordinary window but never takes the keyboard.
    auto overlay = windows.open(kOverlay);
    EXPECT_EQ(order(windows), (std::vector { overlay, b, a }));
    EXPECT_EQ(windows.keyWindow(), b);
    EXPECT_FALSE(windows.makeKeyAndOrderFront(overlay));
    EXPECT_EQ(windows.keyWindow(), b);

    EXPECT_TRUE(windows.makeKeyAndOrderFront(a));
    EXPECT_EQ(order(windows), (std::vector { overlay, a, b }));
    windows.orderFront(b); // raised without the keyboard
    EXPECT_EQ(order(windows), (std::vector { overlay, b, a }));
    EXPECT_EQ(windows.keyWindow(), a);

    std::vector<WindowNumber> closed;
    auto watch = windows.windowClosed().connect([&](WindowNumber n) { closed.push_back(n); });
    windows.close(a);
    EXPECT_EQ(windows.keyWindow(), b) << "key passes to the frontmost window that can take it, not the overlay";
    EXPECT_EQ(windows.mainWindow(), b);
    windows.close(b);
    EXPECT_EQ(windows.keyWindow(), std::nullopt);
    EXPECT_EQ(windows.mainWindow(), std::nullopt);
    EXPECT_EQ(closed, (std::vector { a, b }));
    EXPECT_EQ(keyChanges, (std::vector<std::optional<WindowNumber>> { a, b, a, b, std::nullopt }));
}

TEST_F(WindowRegistryRules, AMiniaturisedWindowGoesLastAndMustBeRestoredBeforeBecomingKey)
{
    auto a = windows.open(kWindow);
    auto b = windows.open(kWindow);
    auto c = windows.open(kWindow);
    windows.miniaturize(c);
    windows.miniaturize(a);
    EXPECT_EQ(order(windows), (std::vector { b, c, a })) << "miniaturised windows follow, in the order they went";
    EXPECT_EQ(windows.keyWindow(), b);
    EXPECT_TRUE(windows.window(c).miniaturized);

    EXPECT_FALSE(windows.makeKeyAndOrderFront(c));
    windows.orderFront(c);
    EXPECT_EQ(order(windows), (std::vector { b, c, a }));

    windows.deminiaturize(c);
    EXPECT_FALSE(windows.window(c).miniaturized);
    EXPECT_EQ(order(windows), (std::vector { c, b, a }));
    EXPECT_EQ(windows.keyWindow(), b) << "restoring alone does not take the keyboard";
    EXPECT_TRUE(windows.makeKeyAndOrderFront(c));
    EXPECT_EQ(windows.keyWindow(), c);

    windows.miniaturize(b);
    windows.miniaturize(c);
    EXPECT_EQ(windows.keyWindow(), std::nullopt) << "no window left on screen";
}

TEST_F(WindowRegistryRules, APanelMayBeKeyButNeverMain)
{
    auto doc = windows.open(kWindow);
    auto panel = windows.open(kSheetPanel);
    EXPECT_EQ(windows.keyWindow(), panel);
    EXPECT_EQ(windows.mainWindow(), doc);
    windows.close(doc);
    EXPECT_EQ(windows.keyWindow(), panel);
    EXPECT_EQ(windows.mainWindow(), std::nullopt);

    auto info = windows.window(panel);
    EXPECT_TRUE(info.style.panel);
    EXPECT_TRUE(info.canBecomeKey());
    EXPECT_FALSE(info.canBecomeMain());
    EXPECT_FALSE(windows.window(windows.open(kOverlay)).canBecomeKey());
}

TEST_F(WindowRegistryRules, ActivationHidingPolicyAndTermination)
{
    std::vector<bool> changes;
    auto watch = windows.activeChanged().connect([&](bool active) { changes.push_back(active); });
    EXPECT_FALSE(windows.isActive());
    windows.activate();
    windows.activate();
    EXPECT_TRUE(windows.isActive());
    windows.hide();
    EXPECT_TRUE(windows.isHidden());
    EXPECT_FALSE(windows.isActive());
    windows.activate();
    EXPECT_FALSE(windows.isHidden()) << "activating unhides";
    windows.deactivate();
    EXPECT_EQ(changes, (std::vector { true, false, true, false }));

    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular);
    windows.setActivationPolicy(ActivationPolicy::accessory);
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::accessory);

    int quits = 0;
    auto quit = windows.terminationRequested().connect([&] { ++quits; });
    windows.terminate();
    EXPECT_EQ(quits, 1);
}

TEST_F(WindowRegistryRules, UnknownWindowsAreRefusedByName)
{
    auto gone = windows.open(kWindow);
    windows.close(gone);
    const std::vector<std::pair<char const*, std::function<void()>>> calls = {
        { "close", [&] { windows.close(gone); } },
        { "window", [&] { windows.window(gone); } },
        { "makeKeyAndOrderFront", [&] { windows.makeKeyAndOrderFront(gone); } },
        { "orderFront", [&] { windows.orderFront(gone); } },
        { "miniaturize", [&] { windows.miniaturize(gone); } },
        { "deminiaturize", [&] { windows.deminiaturize(gone); } },
    };
    for (auto const& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " accepted a closed window";
        } catch (AppKitError const& e) {
            EXPECT_EQ(e.kind(), AppKitError::Kind::noSuchWindow) << name;
            EXPECT_EQ(e.context(), std::to_string(gone)) << name;
        }
    }
    EXPECT_FALSE(windows.isOpen(gone));
}

} // namespace
} // namespace lumora::appkit
