#pragma once

// Drives headless Chromium over its DevTools pipe (file descriptors 3 and 4, NUL-separated JSON messages), so a
// test can click and type in a real page without a WebSocket client.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::ui::testing {

inline std::optional<std::string> findChromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return std::nullopt;
}

class ChromiumPipe {
public:
    ChromiumPipe(const std::string& binary, const std::string& profileDir, const std::string& url) {
        int toChrome[2], fromChrome[2];
        if (::pipe(toChrome) != 0 || ::pipe(fromChrome) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChrome[0], 3);
            ::dup2(fromChrome[1], 4);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            for (int fd = 5; fd < 1024; ++fd) ::close(fd);
            std::string dataDir = "--user-data-dir=" + profileDir;
            std::vector<const char*> args = {binary.c_str(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                             "--remote-debugging-pipe", dataDir.c_str(), url.c_str(), nullptr};
            ::execv(binary.c_str(), const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        ::close(toChrome[0]);
        ::close(fromChrome[1]);
        out_ = toChrome[1];
        in_ = fromChrome[0];
    }

    ~ChromiumPipe() {
        ::close(out_);
        ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Sends one command and waits for its answer; throws on an error answer or after `timeout`.
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        const std::string& session = {}, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        nlohmann::json message{{"id", ++lastId_}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) message["sessionId"] = session;
        std::string text = message.dump();
        text.push_back('\0');
        if (::write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto reply = next(deadline);
            if (reply.value("id", -1) != lastId_) continue;  // events and other answers
            if (reply.contains("error")) throw std::runtime_error(method + ": " + reply["error"].dump());
            return reply["result"];
        }
    }

private:
    nlohmann::json next(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto end = buffer_.find('\0');
            if (end != std::string::npos) {
                auto message = nlohmann::json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return message;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("no answer from the browser");
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            auto n = ::read(in_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("browser closed its pipe");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    std::string buffer_;
};

}  // namespace lumora::ui::testing
