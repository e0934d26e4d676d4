/*
 * Runs two sync applications, a and b, against one shared peer and checks what the libraries and
 * the peer hold afterwards. Data goes from a library through its sync pass to the peer, and
 * reaches the other library in that one's own next pass, so the order of the sync() calls decides
 * who sees what. The tests cover a round trip of library content, two competing edits of one
 * snippet, and a connection lost around a push. Each ends with the shared checks on version
 * numbers and on items present twice.
 */
#include "sync/PersonalSyncApplication.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/DateFormats.hpp"
#include "support/TemporaryFolder.hpp"
#include "sync/PersonalSyncClientError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace lumora::test {
namespace {

using Step = accountservice::BackendService::PersonalSyncStep;

// parse() gives an optional that is dereferenced at once, so each literal must be a well-formed
// UUID.
UUID const sharedSnippetID = *UUID::parse("7C1E0B2A-3D4F-4A5B-8C6D-000000000001");
UUID const transformID = *UUID::parse("7C1E0B2A-3D4F-4A5B-8C6D-000000000002");
UUID const sampleID = *UUID::parse("7C1E0B2A-3D4F-4A5B-8C6D-000000000003");
UUID const noteID = *UUID::parse("7C1E0B2A-3D4F-4A5B-8C6D-000000000004");

// Two computers of one person, each with its own home folder, signed in to one workspace on one peer.
class PersonalSyncTwoApplicationsTest : public PersonalSyncDevicesTest {
protected:
    // The peer's states, by key, as a third device would pull them.
    std::map<std::string, nlohmann::json> peerStates()
    {
        auto const page
            = nlohmann::json::parse(peers.backend.personalSync().page(syncWorkspaceText, "500", "0").body)["resources"];
        std::map<std::string, nlohmann::json> states;
        for (auto const& resource : page) {
            auto const key
                = resource["resource_type"].get<std::string>() + ":" + resource["resource_id"].get<std::string>();
            // emplace() returns false for a key already there, so a second state for one key fails
            // here instead of overwriting the first.
            EXPECT_TRUE(states.emplace(key, resource).second) << "one state per key: " << key;
        }
        return states;
    }

    // Versions in sequence: every accepted push of a key raised its version by one from the one before.
    void expectVersionsInSequence()
    {
        // Gathers the versions of the logged POST requests by key, without looking at the answers,
        // so a push sent twice adds its number twice.
        std::map<std::string, std::vector<std::int64_t>> accepted;
        for (auto const& request : peers.backend.requests()) {
            if (request.path == "/api/personal-sync" && request.method == "POST") {
                auto const mutation = nlohmann::json::parse(request.body)["mutation"];
                accepted[mutation["resource_type"].get<std::string>() + ":"
                    + mutation["resource_id"].get<std::string>()]
                    .push_back(mutation["version"]);
            }
        }
        auto const states = peerStates();
        for (auto const& [key, versions] : accepted) {
            // The set sorts the numbers and folds repeats: pushes 1, 2, 2 become {1, 2} and pass,
            // since expected counts 1, 2. Pushes 1, 3 fail, because 3 is compared with 2.
            std::set<std::int64_t> const distinct(versions.begin(), versions.end());
            std::int64_t expected = 1;
            for (auto const version : distinct) {
                EXPECT_EQ(version, expected++) << key;
            }
            // Stops before at() would throw for a key the peer doesn't hold. The peer's version
            // must equal the highest number pushed, the last in the sorted set.
            ASSERT_TRUE(states.contains(key)) << key;
            EXPECT_EQ(states.at(key)["version"], *distinct.rbegin()) << key;
        }
    }

    // Words are compared in lower case, so "Lumora" and "lumora" count as the same word, while
    // snippets and notes are compared by id and may share a trigger or title.
    static void expectNoItemTwice(LibraryState const& library)
    {
        std::set<std::string> words;
        for (auto const& word : *library.dictionaryWords) {
            EXPECT_TRUE(words.insert(text::lowercased(word)).second) << word;
        }
        std::set<UUID> snippets;
        for (auto const& snippet : *library.snippets) {
            EXPECT_TRUE(snippets.insert(snippet.id).second) << snippet.trigger;
        }
        std::set<UUID> notes;
        for (auto const& note : *library.scratchpadNotes) {
            EXPECT_TRUE(notes.insert(note.id).second) << note.title;
        }
    }

    // Separate folders keep the two homes apart, while the same peers and executor go to both, so
    // the peer is what links a and b.
    std::unique_ptr<PersonalSyncApplication> a
        = std::make_unique<PersonalSyncApplication>(folder.path() / "a", peers, executor);
    std::unique_ptr<PersonalSyncApplication> b
        = std::make_unique<PersonalSyncApplication>(folder.path() / "b", peers, executor);
};

TEST_F(PersonalSyncTwoApplicationsTest, EveryFamilyTravelsAndEditsFromTheOtherSideComeBack)
{
    auto const written = *text::parseISO8601("2025-06-01T09:30:00Z");
    auto& library = a->library();
    library.languageMode = LanguageMode::french;
    b->library().languageMode = LanguageMode::french;
    library.dictionaryWords = { "Lumora" };
    library.starredDictionaryWords = { "Lumora" };
    library.dictionaryAliases = { { "lou mora", "Lumora" } };
    library.snippets = { Snippet { sharedSnippetID, "adr", "12 rue des Lilas" } };
    library.activeStyle = WritingStyle::professional;
    library.applicationStyleProfiles
        = { ApplicationStyleProfile { "com.tinyspeck.Slack", "Slack", WritingStyle::casual } };
    library.categoryStyleProfiles = { CategoryStyleProfile { ApplicationCategory::email, WritingStyle::formal } };
    library.customTransforms = { CustomTransform {
        transformID, "Poli", "Rends-le poli.", GlobalShortcut { { ShortcutModifier::command }, ShortcutKey::d } } };
    library.writingSamples = { WritingSample { sampleID, "Lettre", "Chère Ana," } };
    library.scratchpadNotes = { ScratchpadNote { noteID, "Courses", "lait, pain", written, written, {},
        std::map<std::string, std::string> { { "couleur", "bleu" } } } };
    a->sync();
    ASSERT_EQ(a->teamMessage(), completed);

    b->sync();
    ASSERT_EQ(b->teamMessage(), completed);
    auto const& other = b->library();
    EXPECT_EQ(*other.dictionaryWords, (std::vector<std::string> { "Lumora" }));
    EXPECT_EQ(*other.starredDictionaryWords, (std::set<std::string> { "Lumora" }));
    EXPECT_EQ(*other.dictionaryAliases, (std::map<std::string, std::string> { { "lou mora", "Lumora" } }));
    EXPECT_EQ(*other.snippets, *library.snippets);
    EXPECT_EQ(*other.activeStyle, WritingStyle::professional);
    EXPECT_EQ(*other.applicationStyleProfiles, *library.applicationStyleProfiles);
    EXPECT_EQ(*other.categoryStyleProfiles, *library.categoryStyleProfiles);
    EXPECT_EQ(*other.customTransforms,
        (std::vector<CustomTransform> { { transformID, "Poli", "Rends-le poli.", std::nullopt } }))
        << "a shortcut stays on its computer";
    EXPECT_EQ(*other.writingSamples, *library.writingSamples);
    ASSERT_EQ(other.scratchpadNotes->size(), 1u);
    auto const& note = other.scratchpadNotes->front();
    EXPECT_EQ(note.text, "lait, pain");
    EXPECT_EQ(note.updatedAt, written);
    EXPECT_EQ(note.syncExtras, (std::map<std::string, std::string> { { "couleur", "bleu" } }));

    b->library().updateSnippet(sharedSnippetID, "adr", "3 place Bellecour");
    // Emptying the list is how b deletes the note. The peer must keep a state for it that carries
    // deleted_at, which is checked below.
    b->library().scratchpadNotes = {};
    b->sync();
    ASSERT_EQ(b->teamMessage(), completed);
    a->sync();
    ASSERT_EQ(a->teamMessage(), completed);
    EXPECT_EQ(*a->library().snippets, (std::vector<Snippet> { { sharedSnippetID, "adr", "3 place Bellecour" } }));
    EXPECT_TRUE(a->library().scratchpadNotes->empty());
    EXPECT_EQ(a->library().customTransforms->front().shortcut, library.customTransforms->front().shortcut)
        << "a transform nobody changed keeps its shortcut here";

    a->restart();
    EXPECT_EQ(*a->library().snippets, *b->library().snippets) << "saved";
    EXPECT_EQ(peerStates().at("scratchpad_note:" + lowerCaseUUIDText(noteID)).contains("deleted_at"), true);
    expectVersionsInSequence();
    expectNoItemTwice(a->library());
    expectNoItemTwice(b->library());
}

TEST_F(PersonalSyncTwoApplicationsTest, TwoEditsOfOneSnippetEndWithTheStateThatReachedThePeerFirst)
{
    a->library().snippets = { Snippet { sharedSnippetID, "adr", "12 rue des Lilas" } };
    a->sync();
    b->sync();
    ASSERT_EQ(*b->library().snippets, *a->library().snippets);

    a->library().updateSnippet(sharedSnippetID, "adr", "version A");
    b->library().updateSnippet(sharedSnippetID, "adr", "version B");
    {
        // The block bounds the life of the held pull. B's pass starts and waits in its pull, A's
        // whole pass runs meanwhile and puts version A on the peer, and after the block settle()
        // lets B finish.
        HeldPull pull(peers);
        // Started through the model instead of b->sync(), because a->sync() has to run while this
        // pass is still open.
        b->model().personalSync().syncPersonalResources();
        pull.waitUntilHeld(executor);
        a->sync();
        ASSERT_EQ(a->teamMessage(), completed);
    }
    b->settle();
    EXPECT_EQ(b->teamMessage(), superseded) << "B pulled the state A's pass replaced";
    EXPECT_EQ(b->library().snippets->front().content, "version B");

    b->sync();
    EXPECT_EQ(b->teamMessage(), completed);
    EXPECT_EQ(b->library().snippets->front().content, "version A") << "the next pass takes A's state";
    // One more pass on A shows that B's losing edit doesn't come back to it through the peer.
    a->sync();
    EXPECT_EQ(a->library().snippets->front().content, "version A");
    EXPECT_EQ(peerStates().at("snippet:" + lowerCaseUUIDText(sharedSnippetID))["payload"]["content"], "version A");
    expectVersionsInSequence();
    expectNoItemTwice(a->library());
    expectNoItemTwice(b->library());
}

TEST_F(PersonalSyncTwoApplicationsTest, AConnectionDroppedAroundAPushEndsThePassAndTheNextCompletes)
{
    struct Case {
        char const* name;
        Step step;
    };
    Case const cases[] {
        { "after the peer applied the push", Step::dropAfterApplying },
        { "before the peer applied it", Step::dropBeforeApplying },
    };
    int round = 0;
    for (auto const& c : cases) {
        // The round adds one digit to the eleven in the literal, so round 1 ends in 000000000101.
        // The last group needs twelve digits, so this scheme holds for at most nine cases.
        auto const id = *UUID::parse("7C1E0B2A-3D4F-4A5B-8C6D-00000000010" + std::to_string(++round));
        auto snippets = *a->library().snippets;
        snippets.push_back(Snippet { id, "s" + std::to_string(round), "texte" });
        a->library().snippets = snippets;
        auto dropped = std::make_shared<bool>(false);
        auto mutex = std::make_shared<std::mutex>();
        peers.backend.setPersonalSyncHook(
            [dropped, mutex, step = c.step](std::string const& method, std::string const&) {
                std::lock_guard lock(*mutex);
                // Requests other than POST return before exchange() runs and leave the flag alone.
                // The first POST reads false, sets true and gets the step; a later one reads true
                // and is answered as usual, so one push per round is disturbed. The lock makes
                // reading and setting one step for calls from different threads.
                if (method != "POST" || std::exchange(*dropped, true)) {
                    return Step::answer;
                }
                return step;
            });
        a->sync();
        EXPECT_EQ(a->teamMessage(), unavailable) << c.name;
        peers.backend.setPersonalSyncHook(nullptr);
        // No further edit is made before this pass, so the snippet whose push was cut off has to
        // be picked up again by the sync itself.
        a->sync();
        EXPECT_EQ(a->teamMessage(), completed) << c.name;
        b->sync();
        EXPECT_EQ(b->teamMessage(), completed) << c.name;
        EXPECT_EQ(*b->library().snippets, *a->library().snippets) << c.name;
    }
    auto const states = peerStates();
    for (auto const& snippet : *a->library().snippets) {
        // Version 1 is expected in both cases: if the peer applied the push before the drop,
        // sending it again must not raise it to 2, and if it didn't, the retry is the first to
        // count.
        EXPECT_EQ(states.at("snippet:" + lowerCaseUUIDText(snippet.id))["version"], 1) << snippet.trigger;
    }
    expectVersionsInSequence();
    expectNoItemTwice(a->library());
    expectNoItemTwice(b->library());
}

} // namespace
} // namespace lumora::test
