/*
 * Checks that a bundle's run-time files are verified, first directly on small made-up trees and
 * then through the built application. The direct tests spoil one file in a fresh tree and compare
 * the error's kind, path and restore command. The process tests start the program as a child with
 * its own home and working directory, and read its output through pipes. One follows its pages
 * over HTTP and stops it with a signal; the other spoils a linked copy of the build tree and
 * expects the start to fail. The process tests skip themselves when the application has not been
 * built.
 */
#include "platform/bundle/ApplicationBundle.hpp"
#include "platform/bundle/BundleError.hpp"

#include "support/TemporaryFolder.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives empty text and no error.
std::string readAll(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeTreeFile(fs::path const& path, std::string const& content)
{
    fs::create_directories(path.parent_path());
    // Replaces the content of an existing file in place, which would also change any other hard
    // link to it. The temporary stream closes at the end of the statement, so the content is
    // written before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// The SHA-256 of "hello\n" and of "{}\n".
constexpr char const* helloSha256 = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";
constexpr char const* bracesSha256 = "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356";

TEST(ApplicationBundle, VerifyNamesTheFirstFileMissingOrDamagedAndHowToRestoreIt)
{
    struct Case {
        char const* name;
        void (*spoil)(fs::path const& root); // nothing: the tree as the build made it
        std::optional<BundleError::Kind> kind;
        char const* where;
    };
    // A folder in a file's place counts as missing, since it is no regular file, while an emptied
    // file counts as damaged. The changed byte keeps the length at six, so a check of size alone
    // would not find it.
    Case const cases[] = {
        { "intact", nullptr, std::nullopt, "" },
        { "library removed", [](fs::path const& root) { fs::remove(root / "lib/library.so"); },
            BundleError::Kind::runtimeFileMissing, "lib/library.so" },
        { "resource replaced by a folder",
            [](fs::path const& root) {
                fs::remove(root / "share/lumora/Info.json");
                fs::create_directory(root / "share/lumora/Info.json");
            },
            BundleError::Kind::runtimeFileMissing, "share/lumora/Info.json" },
        { "resource emptied", [](fs::path const& root) { writeTreeFile(root / "share/lumora/Info.json", ""); },
            BundleError::Kind::runtimeFileDamaged, "share/lumora/Info.json" },
        { "one byte changed", [](fs::path const& root) { writeTreeFile(root / "lib/library.so", "hellO\n"); },
            BundleError::Kind::runtimeFileDamaged, "lib/library.so" },
    };
    ApplicationBundle::File const files[] = {
        { "share/lumora/Info.json", bracesSha256 },
        { "lib/library.so", helloSha256 },
    };
    for (auto const& c : cases) {
        // A new tree for each case, so that one case's damage cannot reach the next.
        test::TemporaryFolder tree;
        writeTreeFile(tree / "share/lumora/Info.json", "{}\n");
        writeTreeFile(tree / "lib/library.so", "hello\n");
        if (c.spoil) {
            c.spoil(tree.path());
        }
        ApplicationBundle const bundle(tree.path());
        try {
            bundle.verify(files);
            // Getting here means nothing was thrown, which is right only for the case without a
            // kind.
            EXPECT_FALSE(c.kind) << c.name << ": passed";
        } catch (BundleError const& error) {
            // Has to stop the test here, because the next line reads the kind.
            ASSERT_TRUE(c.kind) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), *c.kind) << c.name;
            EXPECT_EQ(error.where(), (tree / c.where).string()) << c.name;
            // The tree's own root serves as the build folder in the command, so the message fits
            // wherever the tree lies.
            std::string const restore = "cmake --build " + tree.path().string() + " --target lumora";
            EXPECT_NE(std::string(error.what()).find(restore), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(ApplicationBundle, TheRunningExecutablesTreeHoldsWhatTheBuildPlaced)
{
    auto const& bundle = ApplicationBundle::current();
    // The executable lies one folder below the root: from /b/tests/unit, the first parent is
    // /b/tests and the second is /b.
    EXPECT_EQ(bundle.root(), fs::read_symlink("/proc/self/exe").parent_path().parent_path());
    EXPECT_TRUE(fs::is_regular_file(bundle.resourceFolder() / "Info.json"));
    EXPECT_TRUE(fs::is_regular_file(bundle.resourceFolder() / "i18n-keys.json"));
    EXPECT_TRUE(fs::is_regular_file(bundle.libraryFolder() / "libonnxruntime.so.1"));
}

// The built application, started as a person would start it: another HOME, another working directory, and nothing
// of the test's environment but PATH and the sanitizers' options.
class LumoraChild {
public:
    // Prepares the environment and arguments before the fork, so that the child makes nothing but
    // plain system calls until the new program runs. That matters when the test process has other
    // threads, whose locks could be left held in the child.
    LumoraChild(fs::path const& binary, fs::path const& home, fs::path const& workingDirectory)
    {
        std::vector<std::string> environment { "HOME=" + home.string() };
        for (char const* name : { "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) {
            if (char const* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        // Filled only once the list of lines is complete, because a growing vector may move its
        // strings and leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& line : environment) {
            envp.push_back(line.data());
        }
        envp.push_back(nullptr);
        std::string program = binary.string();
        char* argv[] = { program.data(), nullptr };
        int out[2];
        int err[2];
        // The flag closes the original pipe ends when the new program starts. The copies `dup2`
        // makes do not carry it, so the program keeps just its standard output and error.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (chdir(workingDirectory.c_str()) == 0) {
                execve(program.c_str(), argv, envp.data());
            }
            // Reached when the folder change or the start fails; 127 is what shells report for a
            // command not found. `_exit` skips the exit handlers and buffered output inherited
            // from the test process.
            _exit(127);
        }
        // The parent must give up its writing ends, or reading would never see the end of the
        // output after the child has gone.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~LumoraChild()
    {
        // A known status means the child was already collected and its number may belong to
        // another process by now. The second check matters too, as a kill with -1 would go to
        // every process it may signal.
        if (!status_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            // Collects the killed child, so that no zombie remains.
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The first line of standard output; nothing when the output ends or a minute passes first.
    std::optional<std::string> firstLine()
    {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            // One read may bring part of a line or several lines, so it repeats until a line break
            // appears. Whatever came after that break is dropped.
            if (!readSome(out_, line)) {
                return std::nullopt;
            }
        }
        return line.substr(0, line.find('\n'));
    }

    // All of standard error, up to its end (the process ending), or what came within a minute.
    std::string errors()
    {
        std::string text;
        while (readSome(err_, text)) { }
        return text;
    }

    // Stops it as a stop signal does; its exit status, or nothing when it did not end within a minute.
    std::optional<int> stop()
    {
        kill(pid_, SIGTERM);
        return wait();
    }

    std::optional<int> wait()
    {
        // 600 rounds of 100 milliseconds make a minute. Once a status is known the loop is
        // skipped, so a later call returns the same answer.
        for (int waited = 0; waited < 600 && !status_; ++waited) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Follows the shell's convention for a death by signal: SIGTERM, 15, gives 143,
                // and SIGKILL, 9, gives 137.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
        return status_;
    }

private:
    static bool readSome(int fd, std::string& into)
    {
        pollfd ready { fd, POLLIN, 0 };
        // The minute starts anew with each call. A closed pipe also counts as ready, and the read
        // below then returns zero.
        if (poll(&ready, 1, 60'000) != 1) {
            return false;
        }
        char buffer[4096];
        auto const count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    // Empty until the child has been collected; `wait` and the destructor both go by it.
    std::optional<int> status_;
};

// The built `lumora`, in the build tree's src folder beside this test binary's folder.
fs::path applicationBinary() { return ApplicationBundle::current().root() / "src" / "lumora"; }

TEST(LumoraProcess, ServesItsPageWithTheBrowserLibrariesToAnotherUserElsewhere)
{
    if (!fs::exists(applicationBinary())) {
        GTEST_SKIP() << "build the lumora target first: " << applicationBinary();
    }
    // Both folders are declared before the child, so it is ended before they are deleted.
    test::TemporaryFolder home;
    test::TemporaryFolder elsewhere;
    LumoraChild lumora(applicationBinary(), home.path(), elsewhere.path());
    auto const address = lumora.firstLine();
    // The child's error output is read only if this check fails, and it then explains why no
    // address came.
    ASSERT_TRUE(address) << lumora.errors();
    // Takes what stands between the host and the query: a line that ends in :8123/?token=abc gives
    // the port 8123 and the token abc. The token runs to the end of the line, so it has to come
    // last.
    auto const port = address->substr(0, address->find("/?")).substr(std::string("http://127.0.0.1:").size());
    auto const token = address->substr(address->find("token=") + 6);

    httplib::Client client("127.0.0.1", std::stoi(port));
    // The list of windows, then the first window's page, as a person would follow it.
    auto const index = client.Get("/?token=" + token);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    auto const link = index->body.find("href=\"/surface?");
    ASSERT_NE(link, std::string::npos) << index->body;
    auto const start = link + std::string("href=\"").size();
    auto path = index->body.substr(start, index->body.find('"', start) - start);
    // The link is escaped for HTML, and its first ampersand is turned back into a plain one before
    // the request.
    path.replace(path.find("&amp;"), 5, "&");
    auto const page = client.Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<script src=\"/morph.js?token=" + token + "\">"), std::string::npos) << page->body;
    auto const library = client.Get("/morph.js?token=" + token);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->status, 200);
    // Compared byte for byte with the file in the build tree, so a shortened or altered delivery
    // fails.
    EXPECT_EQ(
        library->body, readAll(ApplicationBundle::current().resourceFolder() / "page-libraries" / "morphdom-2.7.8.js"));

    // Zero means the program handled the signal and ended by itself; being killed by it would give
    // 143.
    EXPECT_EQ(lumora.stop(), 0);
}

// A copy of the build's executable and run-time files, hard-linked where the file system allows: a test may spoil
// its own without touching the build's.
void linkOrCopy(fs::path const& from, fs::path const& to)
{
    fs::create_directories(to.parent_path());
    std::error_code error;
    // With an error code given, a failed link, for instance across file systems, does not throw
    // and leads to the copy. A failing copy does throw.
    fs::create_hard_link(from, to, error);
    if (error) {
        fs::copy_file(from, to);
    }
}

TEST(LumoraProcess, AFileMissingOrDamagedInItsTreeStopsTheStartWithItsNameAndTheCommandThatRestoresIt)
{
    if (!fs::exists(applicationBinary())) {
        GTEST_SKIP() << "build the lumora target first: " << applicationBinary();
    }
    struct Case {
        char const* name;
        char const* file;
        bool damaged; // changed in place, else removed
    };
    Case const cases[] = {
        { "page library removed", "share/lumora/page-libraries/morphdom-2.7.8.js", false },
        { "page script removed", "share/lumora/page/page.js", false },
        { "model runtime removed", "lib/libonnxruntime.so.1", false },
        { "catalog damaged", "share/lumora/i18n-keys.json", true },
    };
    auto const& build = ApplicationBundle::current();
    for (auto const& c : cases) {
        test::TemporaryFolder tree;
        // Keeps the binary one folder below the root, so that the copied tree and not the build's
        // is two levels above it.
        linkOrCopy(applicationBinary(), tree / "src" / "lumora");
        for (auto const& folder : { fs::path("share"), fs::path("lib") }) {
            for (auto const& entry : fs::recursive_directory_iterator(build.root() / folder)) {
                if (entry.is_regular_file()) {
                    // The path relative to the build's root is kept, so the copy has the same
                    // layout.
                    linkOrCopy(entry.path(), tree / fs::relative(entry.path(), build.root()));
                }
            }
        }
        auto const spoiled = tree / c.file;
        auto const content = readAll(spoiled);
        fs::remove(spoiled); // a hard link: the build's own file stays as it is
        if (c.damaged) {
            // Half of the content leaves the file present but wrong, so it must be reported as
            // damaged, not missing.
            writeTreeFile(spoiled, content.substr(0, content.size() / 2));
        }
        test::TemporaryFolder home;
        test::TemporaryFolder elsewhere;
        LumoraChild lumora(tree / "src" / "lumora", home.path(), elsewhere.path());
        // Reads until the child closes its error output, normally by ending, so the wait below has
        // little left to do.
        auto const message = lumora.errors();
        EXPECT_EQ(lumora.wait(), 1) << c.name;
        std::string const expected = std::string(c.damaged ? "run-time file damaged: " : "run-time file missing: ")
            + spoiled.string() + " (restore it with: cmake --build " + tree.path().string() + " --target lumora)";
        EXPECT_NE(message.find(expected), std::string::npos) << c.name << ": " << message;
        // The start has to fail before anything is written to the user's home.
        EXPECT_TRUE(fs::is_empty(home.path())) << c.name << ": something was built";
    }
}

} // namespace
} // namespace lumora
