// lumora-accounts: the local account service, for a person without an authentication service and backend.
// scripts/run starts it and points the application at it for that run.
#include "accountservice/LocalAccountService.hpp"
#include "platform/files/ApplicationSupport.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

using lumora::accountservice::LocalAccountService;

struct Arguments {
    std::optional<std::filesystem::path> runFolder;
    std::optional<std::filesystem::path> accountsFile;
    int port = LocalAccountService::defaultPort;
};

std::optional<Arguments> parse(int argc, char** argv)
{
    Arguments arguments;
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string const name = argv[index];
        char const* value = argv[index + 1];
        if (name == "--run-folder") {
            arguments.runFolder = value;
        } else if (name == "--accounts") {
            arguments.accountsFile = value;
        } else if (name == "--port") {
            char* end = nullptr;
            long port = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || port < 1 || port > 65535) {
                return std::nullopt;
            }
            arguments.port = static_cast<int>(port);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || !arguments.runFolder) {
        return std::nullopt;
    }
    return arguments;
}

int run(Arguments const& arguments)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    // Started in the background of a script (scripts/run), the terminal's Ctrl-C is the script's to handle: it stops
    // Lumora first, then this service. Only a service that was not told to ignore it stops on it.
    struct sigaction inherited { };
    if (sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
        sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before the server's threads start, so all inherit it

    auto const accountsFile = arguments.accountsFile.value_or(
        lumora::files::ApplicationSupport::fromEnvironment().applicationFolder() / "LocalAccounts" / "accounts.json");
    auto service = LocalAccountService::start({ accountsFile, *arguments.runFolder, arguments.port });
    if (auto const& setAside = service->setAsideFile()) {
        std::fprintf(stderr,
            "Lumora accounts: the accounts file %s was damaged; it was set aside as %s and a fresh one started\n",
            accountsFile.c_str(), setAside->c_str());
    }
    if (service->port() != arguments.port) {
        std::fprintf(stderr, "Lumora accounts: port %d is in use; listening on 127.0.0.1:%d instead\n", arguments.port,
            service->port());
    }
    std::printf("Lumora accounts: %s on 127.0.0.1:%d, accounts in %s\n", service->baseURL().c_str(), service->port(),
        accountsFile.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto arguments = parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: lumora-accounts --run-folder FOLDER [--accounts FILE] [--port PORT]\n");
        return 2;
    }
    try {
        return run(*arguments);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "Lumora accounts: %s\n", error.what());
        return 1;
    }
}
