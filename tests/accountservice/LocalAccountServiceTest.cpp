/*
 * Runs the local account service as a child process and connects the application's real account
 * layer to it over HTTP. Each test has its own temporary home, where the service keeps its
 * accounts file and the application its settings and keychain. A test starts the service, waits
 * for its ready line, and only then builds the application from the configuration file the service
 * wrote. Model work happens on the main executor's thread, while the test thread blocks until it
 * has finished. Covered are sign-up and restart, a damaged accounts file, a port already in use,
 * and routes answered as unavailable.
 */
#include "ServiceChild.hpp"
#include "support/OnMain.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "account/RunServiceConfiguration.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "account/SupabaseSession.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/KeychainItems.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/defaults/RunScopedUserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/keychain/KeychainStoreChoice.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/ThreadPool.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string contentOf(fs::path const& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using Done = std::shared_ptr<std::promise<void>>; // shared: a wait that gave up must not leave it dangling

// The promise is taken by value so that the suspended coroutine holds its own share of it. The
// model is only a reference and must outlive the coroutine.
Task<void> idleThen(LumoraModel& model, Done done)
{
    co_await model.account().accountTasksIdle();
    done->set_value();
}

Task<void> restoredThen(LumoraModel& model, Done done)
{
    co_await model.account().restoreSession();
    done->set_value();
}

// The application's own account layer over a home: the settings of the run over the saved ones, the bundle as shipped
// (no allowed host) with the run's host added, the keychain's file in the home and the HTTP client with the run's
// trust, as `lumora --account-service FILE` builds them. The main loop runs on its own thread with the real clock, and
// the test waits for the account work's end, however long a loaded machine takes.
class ApplicationOverHome {
public:
    // Members are initialized in the order of their declaration, and run_ comes first because the
    // defaults, the bundle and the HTTP client are all derived from it.
    ApplicationOverHome(fs::path const& home, fs::path const& serviceFile, MainExecutor& executor, ThreadPool& pool)
        : run_(RunServiceConfiguration::load(serviceFile))
        , defaults_(FileUserDefaults::load(home / ".config" / "Lumora" / "defaults.json"), run_.runDefaults())
        , bundle_(run_.bundle(BundleInfo("com.orvalin.desktop", "0.1.0", "1",
              nlohmann::json { { "BackendAllowedHosts", nlohmann::json::array() } })))
        , keychain_(keychain::KeychainStoreChoice::choose(home / ".local" / "share" / "Lumora", false).backend)
        , http_(net::HttpClient::create(run_.httpConfiguration()))
        , executor_(executor)
    {
        // The model is created, used and destroyed on the main executor's thread, so the executor
        // must already be running when this constructor is called.
        onMain(executor, [&] {
            model_ = std::make_unique<LumoraModel>(LumoraModel::Services { defaults_, executor, [] { return false; } },
                nullptr, nullptr, LocalUsageStore(defaults_), nullptr);
            // The services go in before the settings are copied, so the model is complete before
            // any account work can begin.
            model_->account().attachAccountServices(std::make_shared<AccountServices>(
                AccountServices { bundle_, keychain_, http_, pool, [](std::string const&) { return false; }, {} }));
            // What the start-up reads from the settings.
            model_->account().supabaseURL = defaults_.stringForKey(supabaseURLDefaultsKey).value_or("");
            model_->account().supabaseAnonKey = defaults_.stringForKey(supabaseAnonKeyDefaultsKey).value_or("");
            // Whether the URL passes the allowed-host rule is recorded separately, since the model
            // receives the saved value either way.
            backendAccepted_ = validatedBackendURL(defaults_.stringForKey(backendURLDefaultsKey), bundle_).has_value();
            model_->account().backendURL = defaults_.stringForKey(backendURLDefaultsKey).value_or("");
        });
    }

    // The waiting coroutine refers to the model, so its handle is dropped first. Both steps run on
    // the executor's thread, which means this object must be destroyed while the executor still
    // runs.
    ~ApplicationOverHome()
    {
        onMain(executor_, [&] {
            waiter_ = {};
            model_.reset();
        });
    }

    bool backendAccepted() const { return backendAccepted_; }
    std::optional<SupabaseSession> storedSession() { return readStoredSession(keychain_); }
    // Runs f on the main thread while the caller waits. The result is returned by value, so the
    // test never holds a reference into the model from its own thread.
    template <class F>
    auto read(F f)
    {
        return onMain(executor_, [&] { return f(*model_); });
    }

    // authenticate only starts the work; the wait for idle account tasks is what makes the result
    // readable after this call.
    void signUp(std::string const& email, std::string const& password)
    {
        onMain(executor_, [&] {
            model_->account().signInEmail = email;
            model_->account().accountPassword = password;
            model_->account().authenticate(true, true);
        });
        await(idleThen);
    }

    void restoreSession() { await(restoredThen); }

private:
    // Spawns the step on the main executor and blocks the test thread on its promise. The limit of
    // two minutes only stops a hung test and is no measure of speed. The handle is kept in waiter_
    // so that the coroutine lives on after the spawning call returns. Must not be called from the
    // executor's own thread, which would then wait for itself.
    void await(Task<void> (*step)(LumoraModel&, Done))
    {
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        onMain(executor_, [&] { waiter_ = spawn(executor_, step(*model_, done)); });
        ASSERT_EQ(ended.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    }

    // The order of these members matters: those below are built from the ones above, and the model
    // comes after the services it uses.
    RunServiceConfiguration run_;
    RunScopedUserDefaults defaults_;
    BundleInfo bundle_;
    KeychainItems keychain_;
    net::HttpClient http_;
    MainExecutor& executor_;
    std::unique_ptr<LumoraModel> model_;
    TaskHandle waiter_;
    bool backendAccepted_ = false;
};

class LocalAccountServiceTest : public testing::Test {
protected:
    LocalAccountServiceTest()
    {
        // The language override is shared by the whole process, so the destructor clears it again
        // for the tests that follow.
        LanguageOverrideBox::shared().setStored("fr");
        executor.start();
    }
    ~LocalAccountServiceTest() override
    {
        // By now the test body has ended and its ApplicationOverHome is gone, so nothing still
        // needs the loop to run its cleanup.
        executor.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    fs::path accountsFile() const { return home / ".local" / "share" / "Lumora" / "LocalAccounts" / "accounts.json"; }

    // Declared first and so destroyed last: the folder outlives the pool and the executor, whose
    // work may still use files in it.
    TemporaryFolder home { "lumora-home" };
    MainExecutor executor { SystemClock::shared() };
    ThreadPool pool { 2 };
};

TEST_F(LocalAccountServiceTest, ASignUpIsConfirmedAtOnceAndSignedInAgainAfterARestart)
{
    // Kept outside the block so that the token from before the restart can be compared with the
    // one after it.
    std::string accessToken;
    {
        ServiceChild service(home.path());
        ASSERT_TRUE(service.readyLine());
        ApplicationOverHome application(home.path(), service.configurationFile(), executor, pool);
        EXPECT_TRUE(application.backendAccepted()); // the backend rule takes the service's host for this run
        application.signUp("  ana@exemple.fr ", "mot de passe long");
        EXPECT_EQ(application.read([](LumoraModel& model) { return *model.account().accountEmail; }), "ana@exemple.fr");
        EXPECT_EQ(application.read([](LumoraModel& model) { return *model.account().authMessage; }), std::nullopt);
        auto stored = application.storedSession();
        ASSERT_TRUE(stored);
        accessToken = stored->accessToken;

        // The address is stored readable and the password as a PBKDF2 hash. Neither the password
        // nor the two session tokens may appear in the file as they are.
        auto const accounts = contentOf(accountsFile());
        EXPECT_NE(accounts.find("ana@exemple.fr"), std::string::npos);
        EXPECT_NE(accounts.find("pbkdf2-sha256$"), std::string::npos);
        for (auto const& secret : { std::string("mot de passe long"), stored->accessToken, stored->refreshToken }) {
            EXPECT_EQ(accounts.find(secret), std::string::npos) << "a secret is in the accounts file";
        }
    }
    // The settings of the run never reached the saved ones.
    EXPECT_EQ(
        contentOf(home / ".config" / "Lumora" / "defaults.json").find("accounts.lumora.localhost"), std::string::npos);

    ServiceChild service(home.path());
    ASSERT_TRUE(service.readyLine());
    ApplicationOverHome application(home.path(), service.configurationFile(), executor, pool);
    // No password is entered this time. The session comes from the keychain file the first
    // application left in the same home.
    application.restoreSession();
    EXPECT_EQ(application.read([](LumoraModel& model) { return *model.account().accountEmail; }), "ana@exemple.fr");
    auto stored = application.storedSession();
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->accessToken, accessToken); // refreshed with the token the service kept across its restart
}

TEST_F(LocalAccountServiceTest, ADamagedAccountsFileIsSetAsideAndAFreshOneStarted)
{
    files::createDirectories(accountsFile().parent_path());
    // JSON cut off in the middle of a user, as an interrupted write could leave it. It is put in
    // place before the service starts, because the service reads the file at start-up.
    files::atomicWrite(accountsFile(), std::string_view("{\"version\":1,\"users\":[{\"email\":"));
    ServiceChild service(home.path());
    auto error = service.errorLine();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("was damaged; it was set aside as"), std::string::npos) << *error;
    ASSERT_TRUE(service.readyLine());

    std::vector<fs::path> setAside;
    for (auto const& entry : fs::directory_iterator(accountsFile().parent_path())) {
        if (entry.path().filename().string().starts_with("accounts-damaged-")) {
            setAside.push_back(entry.path());
        }
    }
    // Stops the test here unless there is exactly one such file, since the next line reads the
    // first element.
    ASSERT_EQ(setAside.size(), 1u);
    // The damaged content is kept byte for byte under the new name, while the usual name now holds
    // a valid file with no users.
    EXPECT_EQ(contentOf(setAside[0]), "{\"version\":1,\"users\":[{\"email\":");
    EXPECT_EQ(nlohmann::json::parse(contentOf(accountsFile()))["users"], nlohmann::json::array());

    ApplicationOverHome application(home.path(), service.configurationFile(), executor, pool);
    application.signUp("leo@exemple.fr", "mot de passe");
    EXPECT_EQ(application.read([](LumoraModel& model) { return *model.account().accountEmail; }), "leo@exemple.fr");
}

TEST_F(LocalAccountServiceTest, APortInUseIsLeftForAnotherThatIsNamed)
{
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one at bind; getsockname then reports which,
    // in network byte order.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto const taken = std::to_string(ntohs(address.sin_port));

    ServiceChild service(home.path(), { "--port", taken });
    // Read before the listener is closed, so the port is still taken when the service tries it.
    auto error = service.errorLine();
    ::close(listener);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("port " + taken + " is in use; listening on 127.0.0.1:"), std::string::npos) << *error;
    ASSERT_TRUE(service.readyLine());
    auto const configuration = RunServiceConfiguration::load(service.configurationFile());
    ASSERT_EQ(configuration.connectTo.size(), 1u);
    // The configuration must carry the port really in use, and the warning must name that same
    // port, because clients find the service through the configuration alone.
    EXPECT_NE(std::to_string(configuration.connectTo[0].targetPort), taken);
    EXPECT_NE(error->find(":" + std::to_string(configuration.connectTo[0].targetPort) + " instead"), std::string::npos);

    // Nor does it share the port of another service, which would answer half of its connections.
    auto const used = std::to_string(configuration.connectTo[0].targetPort);
    // A second home keeps the two services' files apart, so that the port is the only thing they
    // compete for.
    TemporaryFolder otherHome { "lumora-home" };
    ServiceChild second(otherHome.path(), { "--port", used });
    auto refused = second.errorLine();
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("port " + used + " is in use"), std::string::npos) << *refused;
}

// The routes it does not serve answer as an unavailable service, so the application says what it says of one.
TEST_F(LocalAccountServiceTest, UnservedRoutesAnswerAsAnUnavailableService)
{
    ServiceChild service(home.path());
    ASSERT_TRUE(service.readyLine());
    ApplicationOverHome application(home.path(), service.configurationFile(), executor, pool);
    application.signUp("ana@exemple.fr", "mot de passe");
    auto session = application.storedSession();
    ASSERT_TRUE(session);
    // The requests go out through a bare client with the run's settings, so that status and body
    // can be checked without the application's handling in between.
    auto const run = RunServiceConfiguration::load(service.configurationFile());
    auto const http = net::HttpClient::create(run.httpConfiguration());
    // bearer tells whether the route is called with the user's token; password recovery is called
    // with the API key alone.
    struct Route {
        char const* path;
        bool bearer;
    };
    for (auto const& route : { Route { "/api/polish", true }, Route { "/api/meeting-answer", true },
             Route { "/api/transcription-session", true }, Route { "/auth/v1/recover", false } }) {
        net::HttpRequest request;
        request.url = *run.backendURL + route.path;
        request.method = "POST";
        request.body = "{}";
        request.headers.add("Content-Type", "application/json");
        request.headers.add("apikey", run.anonKey);
        if (route.bearer) {
            request.headers.add("Authorization", "Bearer " + session->accessToken);
        }
        auto const response = http.perform(request);
        EXPECT_EQ(response.status, 503) << route.path;
        EXPECT_NE(response.body.find("service_unavailable"), std::string::npos) << route.path;
    }
    // The same token is accepted here with status 200, so the 503 answers above come from the
    // routes and not from a rejected session.
    net::HttpRequest me;
    me.url = *run.backendURL + "/api/me";
    me.headers.add("Authorization", "Bearer " + session->accessToken);
    EXPECT_EQ(http.perform(me).status, 200);
}

} // namespace
} // namespace lumora::test
