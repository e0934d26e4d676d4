// One suite for every UserDefaults implementation, so the test double cannot drift from the file store.
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/defaults/RunScopedUserDefaults.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace lumora {
namespace {

using test::TemporaryFolder;

// Leaves out orvalin.managed.zero-data-retention, which the read-only test relies on to try a
// managed key that has no value.
ManagedDefaults sampleManaged()
{
    return ManagedDefaults(DefaultsValue::Dictionary {
        { "orvalin.managed.disable-auto-tone", true },
        { "orvalin.managed.backend-url", "https://managed.example" },
    });
}

struct InMemoryFactory {
    // The folder goes unused, but the fixture calls every factory with the same signature.
    std::unique_ptr<UserDefaults> make(TemporaryFolder&)
    {
        return std::make_unique<InMemoryUserDefaults>(sampleManaged());
    }
};

struct FileFactory {
    std::unique_ptr<UserDefaults> make(TemporaryFolder& folder)
    {
        return FileUserDefaults::load(folder / "Lumora" / "defaults.json", sampleManaged());
    }
};

// The saved file under keys given for one run; the suite's keys are the saved store's.
struct RunScopedFactory {
    std::unique_ptr<UserDefaults> make(TemporaryFolder& folder)
    {
        // The managed values go to the wrapper as well as to the file store beneath it.
        return std::make_unique<RunScopedUserDefaults>(
            FileUserDefaults::load(folder / "Lumora" / "defaults.json", sampleManaged()),
            DefaultsValue::Dictionary { { "run.only", "run" } }, sampleManaged());
    }
};

// Runs each test against a store built by the Factory type, with a new folder and store per test.
// Tests reach the members through this-> because the base class depends on the template parameter.
template <typename Factory>
class UserDefaultsConformance : public ::testing::Test {
protected:
    // Must stay before defaults: the factory needs it to build the store, and reverse destruction
    // then closes the store while the folder object still exists.
    TemporaryFolder folder;
    std::unique_ptr<UserDefaults> defaults = Factory().make(folder);
};

using Implementations = ::testing::Types<InMemoryFactory, FileFactory, RunScopedFactory>;
TYPED_TEST_SUITE(UserDefaultsConformance, Implementations);

// Runs the operation and hands back the kind of the DefaultsError it throws; other exceptions pass
// through to the test. If nothing is thrown, it records a failure and returns damaged, a kind none
// of the callers here expects, so their comparison fails too.
DefaultsError::Kind kindThrownBy(std::function<void()> const& operation)
{
    try {
        operation();
    } catch (DefaultsError const& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no DefaultsError thrown";
    return DefaultsError::Kind::damaged;
}

TYPED_TEST(UserDefaultsConformance, StoresEveryKindOfValue)
{
    // The values sit where a conversion would lose something: -9007199254740993 is -(2^53 + 1),
    // which a double would round to ...992; the data holds NUL, 0xFF, a brace and a quote; the
    // nested list mixes an integer, a double and text.
    std::vector<std::pair<std::string, DefaultsValue>> const values = {
        { "bool", true },
        { "integer", std::int64_t { -9007199254740993 } },
        { "double", 0.1 },
        { "text", "héllo « monde »" },
        { "data", DefaultsValue::Data { 0x00, 0xFF, 0x7B, 0x22 } },
        { "empty data", DefaultsValue::Data {} },
        { "texts", std::vector<std::string> { "mic-1", "mic-2" } },
        { "nested", DefaultsValue::Dictionary { { "list", DefaultsValue::Array { 1, 2.5, "x" } }, { "flag", false } } },
        // Looks like the file's tagged data form: must come back as a dictionary.
        { "lookalike", DefaultsValue::Dictionary { { "$data", "AAAA" } } },
    };
    for (auto const& [key, value] : values) {
        this->defaults->set(key, value);
    }
    // Reads begin only after all the writes, so a later key that disturbed an earlier one would
    // show.
    for (auto const& [key, value] : values) {
        EXPECT_EQ(this->defaults->lookup(key), value) << key;
    }
}

TYPED_TEST(UserDefaultsConformance, ABestEffortValueReadsBackAtOnceAndIsHeardOf)
{
    auto& defaults = *this->defaults;
    std::vector<std::string> heard;
    defaults.addObserver([&](std::string const& key) { heard.push_back(key); });
    defaults.setBestEffort("lumora.usage-events", DefaultsValue::Data { '[', ']' });
    defaults.setBestEffort("lumora.usage-events", DefaultsValue::Data { '[', '1', ']' });
    EXPECT_EQ(defaults.dataForKey("lumora.usage-events"), (DefaultsValue::Data { '[', '1', ']' }));
    // Two quick changes to one key give two notifications; they must not be merged, even if the
    // store delays the writing.
    EXPECT_EQ(heard, (std::vector<std::string> { "lumora.usage-events", "lumora.usage-events" }));
    // This key has no managed value in the sample, so the refusal follows from the key's name.
    // Best-effort writes swallow file errors but not this one.
    EXPECT_EQ(kindThrownBy([&] { defaults.setBestEffort("orvalin.managed.x", true); }),
        DefaultsError::Kind::managedKeyReadOnly);
}

TYPED_TEST(UserDefaultsConformance, TypedReadsTellAbsentFromWrongType)
{
    auto& defaults = *this->defaults;
    defaults.set("orvalin.sounds.enabled", "yes");
    defaults.set("orvalin.mouse-trigger.button", 4);
    defaults.set("orvalin.microphone-priority", DefaultsValue::Array { "a", 3 });

    EXPECT_TRUE(defaults.isPresent("orvalin.sounds.enabled"));
    // Text is not turned into a bool. The typed read gives nullopt just as for an absent key, so
    // isPresent is what tells the two apart.
    EXPECT_EQ(defaults.boolForKey("orvalin.sounds.enabled"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("orvalin.sounds.enabled"), "yes");

    EXPECT_FALSE(defaults.isPresent("orvalin.appearance"));
    EXPECT_EQ(defaults.lookup("orvalin.appearance"), std::nullopt);

    EXPECT_EQ(defaults.integerForKey("orvalin.mouse-trigger.button"), 4);
    // An integer may be read as a double, 4 as 4.0, but the next check shows that it does not
    // count as a bool.
    EXPECT_EQ(defaults.doubleForKey("orvalin.mouse-trigger.button"), 4.0);
    EXPECT_EQ(defaults.boolForKey("orvalin.mouse-trigger.button"), std::nullopt);

    EXPECT_TRUE(defaults.arrayForKey("orvalin.microphone-priority").has_value());
    // One element is the number 3, so the whole typed read gives nullopt instead of returning only
    // "a".
    EXPECT_EQ(defaults.stringArrayForKey("orvalin.microphone-priority"), std::nullopt);

    defaults.remove("orvalin.mouse-trigger.button");
    EXPECT_FALSE(defaults.isPresent("orvalin.mouse-trigger.button"));
}

TYPED_TEST(UserDefaultsConformance, ManagedKeysAreReadOnly)
{
    auto& defaults = *this->defaults;
    EXPECT_EQ(defaults.boolForKey("orvalin.managed.disable-auto-tone"), true);
    EXPECT_EQ(defaults.stringForKey("orvalin.managed.backend-url"), "https://managed.example");
    EXPECT_FALSE(defaults.isPresent("orvalin.managed.zero-data-retention"));

    EXPECT_EQ(kindThrownBy([&] { defaults.set("orvalin.managed.disable-auto-tone", false); }),
        DefaultsError::Kind::managedKeyReadOnly);
    EXPECT_EQ(kindThrownBy([&] { defaults.set("orvalin.managed.zero-data-retention", true); }),
        DefaultsError::Kind::managedKeyReadOnly);
    EXPECT_EQ(
        kindThrownBy([&] { defaults.remove("orvalin.managed.backend-url"); }), DefaultsError::Kind::managedKeyReadOnly);
    // The refused calls must have changed nothing: the value is still true and the key without a
    // value is still absent.
    EXPECT_EQ(defaults.boolForKey("orvalin.managed.disable-auto-tone"), true);
    EXPECT_FALSE(defaults.isPresent("orvalin.managed.zero-data-retention"));
}

TYPED_TEST(UserDefaultsConformance, RefusesValuesWithoutFileForm)
{
    auto& defaults = *this->defaults;
    defaults.set("k", 1);
    // JSON has no NaN or infinity, and the array case shows that nested values are checked as
    // well. In "\xC3\x28" the first byte announces a two-byte UTF-8 sequence that 0x28 cannot
    // continue, and 0xFF never occurs in UTF-8, so keys are held to the same rule.
    EXPECT_EQ(kindThrownBy([&] { defaults.set("k", std::nan("")); }), DefaultsError::Kind::invalidValue);
    EXPECT_EQ(
        kindThrownBy([&] { defaults.set("k", DefaultsValue::Array { HUGE_VAL }); }), DefaultsError::Kind::invalidValue);
    EXPECT_EQ(kindThrownBy([&] { defaults.set("k", std::string("\xC3\x28")); }), DefaultsError::Kind::invalidValue);
    EXPECT_EQ(kindThrownBy([&] { defaults.set("\xFF", 1); }), DefaultsError::Kind::invalidValue);
    // Each refusal has to come before the stored value is touched, so the 1 from the start
    // remains.
    EXPECT_EQ(defaults.integerForKey("k"), 1);
}

TYPED_TEST(UserDefaultsConformance, ObserversHearChangesUntilRemoved)
{
    auto& defaults = *this->defaults;
    std::vector<std::string> heard;
    std::optional<bool> seenInCallback;
    auto token = defaults.addObserver([&](std::string const& key) {
        heard.push_back(key);
        seenInCallback = defaults.boolForKey(key); // reading from inside a callback must not deadlock
    });

    defaults.set("orvalin.sounds.enabled", false);
    // The callback already reads the new value, so the store is updated before observers are
    // called, and the call has happened by the time set returns.
    EXPECT_EQ(seenInCallback, false);
    defaults.remove("orvalin.sounds.enabled");
    try {
        defaults.set("orvalin.managed.disable-auto-tone", false);
    } catch (DefaultsError const&) {
    }
    defaults.removeObserver(token);
    defaults.set("after", 1);

    // The two entries are the set and the remove. The refused managed write and the change made
    // after removeObserver add none.
    EXPECT_EQ(heard, (std::vector<std::string> { "orvalin.sounds.enabled", "orvalin.sounds.enabled" }));
}

TYPED_TEST(UserDefaultsConformance, ConcurrentWritersAndObservers)
{
    auto& defaults = *this->defaults;
    std::atomic<int> notifications { 0 };
    defaults.addObserver([&](std::string const&) { ++notifications; });
    constexpr int threads = 4;
    constexpr int writesPerThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them through the joins below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < writesPerThread; ++i) {
                defaults.set("key." + std::to_string(t), i);
                // Adding and removing observers here makes the observer list change while other
                // threads are sending notifications.
                auto token = defaults.addObserver([](std::string const&) {});
                defaults.removeObserver(token);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // The lasting observer must hear each of the 4 * 25 = 100 writes. Every thread writes its own
    // key, so the final values are fixed at 24 whatever the interleaving.
    EXPECT_EQ(notifications.load(), threads * writesPerThread);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(defaults.integerForKey("key." + std::to_string(t)), writesPerThread - 1);
    }
}

} // namespace
} // namespace lumora
