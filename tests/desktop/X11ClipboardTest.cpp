// The X11 clipboard under the test desktop: the shared pasteboard conformance suite with our GTK window as the other
// application, then what only a real clipboard shows (Latin-1 strings, data in pieces, which process read).
#include "platform/x11/X11Clipboard.hpp"
#include "desktop/ClipboardManagerStandIn.hpp"
#include "desktop/ClipboardOwnerStandIn.hpp"
#include "desktop/DesktopSession.hpp"
#include "platform/appkit/PasteboardConformance.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumora::x11 {
namespace {

using namespace std::chrono_literals;
using appkit::Pasteboard;
using appkit::ProcessIdentifier;
using Fetch = std::pair<std::int64_t, std::optional<ProcessIdentifier>>;

struct X11ClipboardBackend {
    explicit X11ClipboardBackend(Executor& main)
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , clipboard(X11Clipboard::open(main, board, session.display()))
    {
        if (!clipboard) {
            throw std::runtime_error("no clipboard on the test display " + session.display());
        }
        window.reset();
    }

    Pasteboard& pasteboard() { return board; }
    std::optional<std::string> pasteElsewhere(std::string const& type)
    {
        clipboard->syncForTesting(); // the offer has reached the server
        if (type == appkit::plainTextType) {
            return window.paste("UTF8_STRING");
        }
        if (type == appkit::htmlType) {
            return window.paste("text/html");
        }
        if (type == appkit::rtfType) {
            return window.paste("text/rtf");
        }
        throw std::invalid_argument("no X target for " + type);
    }
    void copyElsewhere(std::string const& text) { window.copy(text); }
    void settle(MainExecutor& main)
    {
        clipboard->syncForTesting();
        main.runUntilIdle();
    }
    ProcessIdentifier pasterProcess() const { return window.pid(); }

    test::DesktopSession& session;
    test::TextWindow& window;
    Pasteboard board;
    std::unique_ptr<X11Clipboard> clipboard;
};

class X11ClipboardTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    X11ClipboardBackend backend { main };
    std::vector<Fetch> fetched;
    ui::Connection fetchWatch = backend.board.fetched().connect(
        [this](std::int64_t count, std::optional<ProcessIdentifier> reader) { fetched.emplace_back(count, reader); });
};

TEST_F(X11ClipboardTest, LatinTextIsAlsoServedAsAPlainString)
{
    backend.board.setString("déjà");
    backend.clipboard->syncForTesting();
    EXPECT_EQ(backend.window.paste("STRING"), "d\xc3\xa9j\xc3\xa0") << "the window reads Latin-1 back as UTF-8";
    backend.board.setString("日本");
    backend.clipboard->syncForTesting();
    EXPECT_EQ(backend.window.paste("STRING"), std::nullopt) << "Latin-1 cannot hold it";
}

// Several times the size of one piece, with characters of every UTF-8 length, so that a piece boundary that broke
// or dropped bytes shows.
std::string severalMegabytes(std::string const& mark)
{
    std::string text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line) {
        text += mark + " " + std::to_string(line) + " déjà vu — 2 €, 日本 🎙\n";
    }
    return text;
}

TEST_F(X11ClipboardTest, TextsOfSeveralMegabytesGoBothWaysInPiecesAndArePastedWhole)
{
    auto const ours = severalMegabytes("ours");
    backend.board.setString(ours);
    auto const count = backend.board.changeCount();
    EXPECT_EQ(backend.pasteElsewhere(appkit::plainTextType), ours);
    backend.settle(main);
    EXPECT_EQ(fetched, (std::vector<Fetch> { { count, backend.window.pid() } })) << "once, after the last piece";

    auto const theirs = severalMegabytes("theirs");
    backend.copyElsewhere(theirs);
    backend.settle(main);
    EXPECT_EQ(backend.board.string(), theirs);
}

TEST_F(X11ClipboardTest, AClipboardManagersReadIsReportedWithItsOwnProcess)
{
    test::ClipboardManagerStandIn manager(backend.session.display()); // a client of the test process
    backend.board.setString("dictée");
    auto const count = backend.board.changeCount();
    ASSERT_TRUE(manager.awaitRead("dictée", 10s));
    backend.settle(main);
    EXPECT_EQ(fetched, (std::vector<Fetch> { { count, ::getpid() } })) << "not the window's " << backend.window.pid();
}

// What an image viewer or a file manager copies: no text at all, binary data, and a private type.
test::ClipboardOwnerStandIn::Targets const copiedImage {
    { "image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00", 18) },
    { "text/uri-list", "file:///home/user/photo.png\r\n" },
    { "x-special/gnome-copied-files", "copy\nfile:///home/user/photo.png" },
    { "application/x-lumora-test-private", std::string("\0\1\2", 3) },
};

TEST_F(X11ClipboardTest, EveryTargetAnotherApplicationCopiedIsWrittenBackAfterAPaste)
{
    test::ClipboardOwnerStandIn owner(backend.session.display());
    auto copied = copiedImage;
    copied.emplace("UTF8_STRING", "légende");
    copied.emplace("text/html", "<img src=photo.png>");
    owner.copy(copied);
    backend.settle(main);
    auto const saved = backend.board.pasteboardItems(); // as the inserter saves it before a paste

    backend.board.clearContents();
    backend.board.setString("dictée");
    backend.clipboard->syncForTesting();
    ASSERT_EQ(owner.paste("UTF8_STRING"), "dictée");
    backend.board.clearContents();
    backend.board.writeObjects(saved);
    backend.clipboard->syncForTesting();

    for (auto const& [target, data] : copied) {
        EXPECT_EQ(owner.paste(target), data) << target;
    }
}

TEST_F(X11ClipboardTest, WhatAnotherApplicationCopiedIsReadOnlyWhenAskedForAndOnce)
{
    test::ClipboardOwnerStandIn owner(backend.session.display());
    auto const before = backend.board.changeCount();
    owner.copy({ { "UTF8_STRING", "mot de passe" } });
    backend.settle(main);
    EXPECT_GT(backend.board.changeCount(), before);
    EXPECT_FALSE(backend.board.holdsOwnText());
    EXPECT_EQ(owner.reads("TARGETS") + owner.reads("UTF8_STRING"), 0) << "nobody asked for it";

    EXPECT_EQ(backend.board.string(), "mot de passe");
    EXPECT_EQ(backend.board.pasteboardItems().size(), 1U);
    EXPECT_EQ(owner.reads("UTF8_STRING"), 1);
}

TEST_F(X11ClipboardTest, AtQuitTheClipboardManagerSavesEveryTargetSoTheContentsOutliveTheProcess)
{
    test::ClipboardOwnerStandIn manager(backend.session.display());
    manager.actAsClipboardManager();
    appkit::PasteboardItem item;
    item.setString("dictée");
    item.setData("<b>dictée</b>", appkit::htmlType);
    for (auto const& [type, data] : copiedImage) {
        item.setData(data, type);
    }
    backend.board.writeObjects({ item });

    EXPECT_EQ(backend.clipboard->handOver(), X11Clipboard::HandOver::savedByManager);
    backend.clipboard.reset();
    EXPECT_EQ(backend.window.paste("UTF8_STRING"), "dictée");
    EXPECT_EQ(manager.paste("text/html"), "<b>dictée</b>");
    for (auto const& [target, data] : copiedImage) {
        EXPECT_EQ(manager.paste(target), data) << target;
    }
}

// The keepers this process started: children whose command line asks to keep the clipboard.
std::vector<pid_t> keeperChildren()
{
    std::vector<pid_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::ifstream command(entry.path() / "cmdline");
        std::string const line(std::istreambuf_iterator<char>(command), {});
        std::string field;
        pid_t parent = 0;
        while (status >> field) {
            if (field == "PPid:" && status >> parent) {
                break;
            }
        }
        if (parent == ::getpid() && line.find("--keep-clipboard") != std::string::npos) {
            found.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

// A desktop without a clipboard manager (openbox, i3): what this process put back on the clipboard after a paste
// (another application's image, every target of it) outlives the process, served by the program's keeper until
// another application copies, when the keeper ends.
TEST_F(X11ClipboardTest, AtQuitWithoutAManagerTheKeeperServesEveryTargetUntilAnotherApplicationCopies)
{
    backend.clipboard->keepContentsWith(
        { std::string(LUMORA_BUILD_FOLDER) + "/src/lumora", "--keep-clipboard" }, backend.session.display());
    appkit::PasteboardItem item;
    item.setString("dictée");
    for (auto const& [type, data] : copiedImage) {
        item.setData(data, type);
    }
    backend.board.writeObjects({ item });

    ASSERT_EQ(backend.clipboard->handOver(), X11Clipboard::HandOver::keptByHelper);
    backend.clipboard.reset(); // as at the process's end
    test::ClipboardOwnerStandIn other(backend.session.display());
    EXPECT_EQ(other.paste("UTF8_STRING"), "dictée");
    for (auto const& [target, data] : copiedImage) {
        EXPECT_EQ(other.paste(target), data) << target;
    }

    auto const keepers = keeperChildren();
    ASSERT_EQ(keepers.size(), 1U);
    other.copy({ { "UTF8_STRING", "copié ensuite" } });
    int status = -1;
    ASSERT_EQ(::waitpid(keepers.front(), &status, 0), keepers.front()) << "the keeper ends once another copies";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(other.ownsClipboard());
    EXPECT_EQ(backend.window.paste("UTF8_STRING"), "copié ensuite");
}

// Without a keeper nor a manager nothing can hold the contents: the clipboard is given up, not left to a dead owner.
TEST_F(X11ClipboardTest, AtQuitWithNeitherManagerNorKeeperTheClipboardIsGivenUp)
{
    backend.board.setString("dictée");
    EXPECT_EQ(backend.clipboard->handOver(), X11Clipboard::HandOver::noManager);
    EXPECT_EQ(backend.window.paste("UTF8_STRING"), std::nullopt);
}

} // namespace
} // namespace lumora::x11

namespace lumora::appkit::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(X11, PasteboardConformance, x11::X11ClipboardBackend);
} // namespace lumora::appkit::conformance
