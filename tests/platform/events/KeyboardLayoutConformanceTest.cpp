// One suite for every keyboard-layout source, so the simulated layouts cannot drift from a desktop backend.
#include "platform/events/SimulatedKeyboardLayouts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace lumora::events {
namespace {

// Pairs the layout source under test with a way to switch layouts. The suite only needs source(),
// selectUS() and selectFrench() from a backend.
struct SimulatedLayoutsBackend {
    SimulatedKeyboardLayouts layouts;
    KeyboardLayoutSource& source() { return layouts; }
    void selectUS() { layouts.select(SimulatedKeyboardLayouts::Layout::usANSI); }
    void selectFrench() { layouts.select(SimulatedKeyboardLayouts::Layout::frenchAZERTY); }
};

template <typename Backend>
class KeyboardLayoutConformance : public ::testing::Test {
protected:
    Backend backend;
};

using LayoutBackends = ::testing::Types<SimulatedLayoutsBackend>;
TYPED_TEST_SUITE(KeyboardLayoutConformance, LayoutBackends);

// One physical key with the text it should give in each layout. An empty optional means that the
// key translates to nothing, which differs from giving some text.
struct Typed {
    KeyCode keyCode;
    std::optional<std::string> us;
    std::optional<std::string> french;
};

// Key codes name positions, not letters: code 0 gives "a" in the US layout and "q" in the French
// one. The rows favour keys that differ between the two, and the space and return rows check that
// some do not.
Typed const table[] = {
    { 0, "a", "q" },
    { 12, "q", "a" },
    { 13, "w", "z" },
    { 6, "z", "w" },
    { 41, ";", "m" },
    { 46, "m", "," },
    { 18, "1", "&" },
    { 29, "0", "à" },
    { 49, " ", " " },
    { 36, "\r", "\r" },
    { 33, "[", std::nullopt }, // the French circumflex is a dead key
    { 51, std::nullopt, std::nullopt }, // outside the typing block
    { 53, std::nullopt, std::nullopt },
};

TYPED_TEST(KeyboardLayoutConformance, TranslatesTheTypingBlockWithoutModifiers)
{
    this->backend.selectUS();
    for (auto const& row : table) {
        EXPECT_EQ(this->backend.source().translate(row.keyCode), row.us) << "US key " << row.keyCode;
    }
    this->backend.selectFrench();
    for (auto const& row : table) {
        EXPECT_EQ(this->backend.source().translate(row.keyCode), row.french) << "AZERTY key " << row.keyCode;
    }
}

TYPED_TEST(KeyboardLayoutConformance, ASwitchAppliesToTheNextCall)
{
    // The reference is taken once and kept across all three switches, so a source that cached its
    // first layout would fail at the second expectation.
    auto& source = this->backend.source();
    this->backend.selectUS();
    EXPECT_EQ(source.translate(0), "a");
    this->backend.selectFrench();
    EXPECT_EQ(source.translate(0), "q");
    this->backend.selectUS();
    EXPECT_EQ(source.translate(0), "a");
}

TEST(SimulatedKeyboardLayouts, NoSelectedLayoutTranslatesNothing)
{
    // With no layout selected even a plain letter key has no translation, and the answer is an
    // empty optional, not an error.
    SimulatedKeyboardLayouts layouts(SimulatedKeyboardLayouts::Layout::none);
    EXPECT_EQ(layouts.translate(0), std::nullopt);
}

} // namespace
} // namespace lumora::events
