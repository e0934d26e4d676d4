// The pasteboard conformance suite on the simulated desktop, whose other applications use this process's pasteboard.
#include "platform/appkit/PasteboardConformance.hpp"

namespace lumora::appkit {
namespace {

struct SimulatedPasteboardBackend {
    explicit SimulatedPasteboardBackend(Executor&) { }
    Pasteboard& pasteboard() { return board; }
    std::optional<std::string> pasteElsewhere(std::string const& type) { return board.string(type); }
    void copyElsewhere(std::string const& text)
    {
        board.clearContents();
        board.setString(text);
    }
    void settle(MainExecutor& main) { main.runUntilIdle(); }

    Pasteboard board;
};

} // namespace
} // namespace lumora::appkit

namespace lumora::appkit::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, PasteboardConformance, SimulatedPasteboardBackend);
} // namespace lumora::appkit::conformance
