/*
 * Drives the snippet and dictionary side of the model and checks both the stored lists and the
 * message the user sees. Every test starts from a model made by loadedModel() and acts through
 * model_->library(); refusals come back as text in operationMessage, while packs added on request
 * report through authorizationMessage. The seeding tests also read the flags kept in defaults_.
 * The file tests write CSV or JSON into folder_ first, then import it, and compare whole lists so
 * that order and partial changes show up too.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

class Snippets : public test::LibraryModelFixture {
protected:
    // Goes through the entry fields, as a form would: both values are set first, then addSnippet()
    // reads them. The outcome shows only in the fields, the list and operationMessage, so a
    // refused add is silent here.
    void add(std::string trigger, std::string content)
    {
        model_->library().newSnippetTrigger = std::move(trigger);
        model_->library().newSnippetContent = std::move(content);
        model_->library().addSnippet();
    }

    // Returns the triggers in stored order without sorting them, so comparisons against this list
    // also check the order the model keeps.
    std::vector<std::string> triggers() const
    {
        std::vector<std::string> result;
        for (auto const& snippet : *model_->library().snippets) {
            result.push_back(snippet.trigger);
        }
        return result;
    }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
};

// Covers trimming, uniqueness and sorting in one run. Of the five adds, "SIG" and the blank one
// are refused and three remain.
TEST_F(Snippets, AddValidatesAndKeepsTriggersUnique)
{
    // Surrounding spaces and the newline are trimmed: the trigger is stored as "sig" and the
    // content as "Cordialement". Success empties the trigger field.
    add(" sig \n", " Cordialement ");
    EXPECT_EQ(model_->library().snippets->front().content, "Cordialement");
    EXPECT_EQ(*model_->library().newSnippetTrigger, "");
    EXPECT_EQ(*model_->operationMessage, message("snippets.toast.added"));

    // Triggers compare without case, so "SIG" collides with "sig". The refused text stays in the
    // field for the user to correct.
    add("SIG", "autre");
    EXPECT_EQ(*model_->operationMessage, message("snippets.error.triggerTaken"));
    EXPECT_EQ(*model_->library().newSnippetTrigger, "SIG");

    // Accents do count: "sïg" is a different trigger from "sig" and both are kept.
    add("sïg", "accent");
    add("adresse", "1 rue");
    // A trigger of only spaces is empty once trimmed, so it counts as a missing field.
    add(" ", "vide");
    EXPECT_EQ(*model_->operationMessage, message("snippets.error.fieldsRequired"));
    // The order of adding was sig, sïg, adresse; the list comes out sorted by trigger.
    EXPECT_EQ(triggers(), (std::vector<std::string> { "adresse", "sig", "sïg" }));
}

TEST_F(Snippets, UpdateAndDelete)
{
    add("sig", "a");
    add("adresse", "b");
    // Looks the snippet up by trigger because sorting puts "adresse" first. The id is copied out,
    // so it stays usable after the updates and the delete below.
    auto const sig
        = std::find_if(model_->library().snippets->begin(), model_->library().snippets->end(), [](auto const& s) {
              return s.trigger == "sig";
          })->id;

    // A snippet doesn't clash with itself: changing only the case of its own trigger is accepted,
    // while "Adresse" below is refused because another snippet holds it.
    model_->library().updateSnippet(sig, "SIG", "nouveau");
    EXPECT_EQ(*model_->operationMessage, message("snippets.toast.updatedSimple"));
    model_->library().updateSnippet(sig, "Adresse", "x");
    EXPECT_EQ(*model_->operationMessage, message("snippets.error.triggerTakenByOther"));

    // Cleared first so that the check can tell "no message" from one left by the previous update.
    // An unknown id changes nothing and says nothing.
    model_->operationMessage = std::nullopt;
    model_->library().updateSnippet(UUID::random(), "zzz", "x");
    EXPECT_FALSE(model_->operationMessage->has_value());

    model_->library().deleteSnippet(sig);
    // The second delete finds no such id and must not remove the remaining snippet.
    model_->library().deleteSnippet(sig);
    EXPECT_EQ(*model_->operationMessage, message("snippets.toast.deletedSimple"));
    EXPECT_EQ(triggers(), std::vector<std::string> { "adresse" });
}

TEST_F(Snippets, SeedingFollowsDeveloperModeAndFlags)
{
    // With developer mode off, nothing is added and the flag stays unset, which leaves seeding
    // possible once the mode is turned on.
    model_->library().developerMode = false;
    model_->library().seedDeveloperPacks();
    EXPECT_TRUE(model_->library().dictionaryWords->empty());
    EXPECT_FALSE(defaults_.isPresent("orvalin.tech-vocabulary-seeded-v1"));

    model_->library().developerMode = true;
    // Only the vocabulary is marked as done. The snippets are still due, and seeding them merges
    // the vocabulary as well.
    defaults_.set("orvalin.tech-vocabulary-seeded-v1", true);
    model_->library().seedDeveloperPacks();
    EXPECT_EQ(model_->library().dictionaryWords->size(), 76u) << "the vocabulary is merged again with the snippets";
    EXPECT_EQ(model_->library().snippets->size(), 4u);
    EXPECT_EQ(defaults_.boolForKey("orvalin.developer-snippets-seeded-v1"), true);

    // Both flags are now set, so a snippet the user deleted doesn't come back: 4 minus 1 stays 3.
    model_->library().deleteSnippet(model_->library().snippets->front().id);
    model_->library().seedDeveloperPacks();
    EXPECT_EQ(model_->library().snippets->size(), 3u) << "seeded once";
}

// Unlike seeding, a request ignores what was added before and fills in whatever is absent now. The
// second call finds nothing to add and reports that the pack is up to date.
TEST_F(Snippets, AddingThePackOnRequestReportsWhatWasAdded)
{
    model_->library().addDeveloperPacks();
    model_->library().addDeveloperPacks();
    EXPECT_EQ(*model_->authorizationMessage, message("developer.pack.upToDate"));

    model_->library().deleteSnippet(model_->library().snippets->front().id);
    model_->library().deleteSnippet(model_->library().snippets->front().id);
    auto const counts = model_->library().addDeveloperPacks();
    // The last count is the snippets: the two just deleted are restored and nothing else was
    // absent, so the message lists a single part.
    EXPECT_EQ(counts, (DeveloperPackCounts { 0, 0, 2 }));
    EXPECT_EQ(*model_->authorizationMessage,
        message(
            "developer.pack.added", { { "parts", message("snippets.count.developerPack", { { "count", "2" } }) } }));
}

class LibraryFiles : public Snippets {
protected:
    // Binary mode keeps the bytes as given, without newline translation. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is returned.
    std::filesystem::path write(std::string const& name, std::string const& bytes)
    {
        auto const path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(LibraryFiles, DictionaryImportMergesAndRepointsAliases)
{
    model_->library().dictionaryWords = std::vector<std::string> { "Kubernetes" };
    model_->library().dictionaryAliases = std::map<std::string, std::string> { { "Kube", "Old" } };
    model_->library().starredDictionaryWords = std::set<std::string> { "Kubernetes" };

    // Row by row: KUBERNETES matches the existing word without case, so the word keeps its
    // spelling, and "kube" matches the alias key "Kube", which now points to KUBERNETES instead of
    // Old. Postgres is new and brings the alias pg. Redis has an empty pronunciation and gets no
    // alias.
    model_->library().importDictionaryCSV(write("d.csv", "term,pronunciation\nKUBERNETES,kube\nPostgres,pg\nRedis,\n"));

    EXPECT_EQ(*model_->library().dictionaryWords, (std::vector<std::string> { "Kubernetes", "Postgres", "Redis" }));
    EXPECT_EQ(*model_->library().dictionaryAliases,
        (std::map<std::string, std::string> { { "Kube", "KUBERNETES" }, { "pg", "Postgres" } }));
    EXPECT_EQ(*model_->library().starredDictionaryWords, std::set<std::string> { "Kubernetes" });
    EXPECT_EQ(*model_->operationMessage, message("dictionary.toast.imported", { { "count", "2" } }));
}

TEST_F(LibraryFiles, BadFileOrCancelChangesNothing)
{
    model_->library().dictionaryWords = std::vector<std::string> { "Kubernetes" };
    auto const saved = readDocument();
    // The term "ok" is valid, but the next one has 201 characters, one over the limit. The import
    // is all or nothing, so "ok" isn't added and the saved document stays the same.
    model_->library().importDictionaryCSV(write("bad.csv", "term\nok\n" + std::string(201, 'x')));
    EXPECT_EQ(*model_->operationMessage, "Un terme dépasse 200 caractères.");
    EXPECT_EQ(*model_->library().dictionaryWords, std::vector<std::string> { "Kubernetes" });
    EXPECT_EQ(readDocument(), saved);

    // A missing path stands for a cancelled panel. The earlier error is still shown, so neither
    // call sets or clears the message.
    model_->library().importSnippetsJSON(std::nullopt);
    model_->library().exportDictionaryCSV(std::nullopt);
    EXPECT_EQ(*model_->operationMessage, "Un terme dépasse 200 caractères.") << "a cancelled panel says nothing";
}

TEST_F(LibraryFiles, DictionaryExportImportRoundTrip)
{
    // The comma and the quotes force the export to escape the term. "ghost" points to a word
    // outside the list, and "kub" to a known word in another letter case.
    model_->library().dictionaryWords = std::vector<std::string> { "Kubernetes", "a, \"quoted\" term" };
    model_->library().dictionaryAliases = std::map<std::string, std::string> { { "kube", "Kubernetes" },
        { "ghost", "Absent" }, { "kub", "kubernetes" } };
    auto const file = folder_ / "export.csv";
    model_->library().exportDictionaryCSV(file);
    EXPECT_EQ(*model_->operationMessage, message("dictionary.toast.exported"));

    // Exporting wrote the alias target "Absent" as a term, so importing the same file into the
    // same model adds it to the words.
    model_->library().importDictionaryCSV(file);
    EXPECT_EQ(*model_->library().dictionaryWords,
        (std::vector<std::string> { "a, \"quoted\" term", "Absent", "Kubernetes" }));
    EXPECT_EQ(model_->library().dictionaryAliases->at("kub"), "Kubernetes")
        << "takes the dictionary term's letter case";
    EXPECT_EQ(model_->library().dictionaryAliases->at("kube"), "Kubernetes");
}

TEST_F(LibraryFiles, SnippetImportUpdatesByTriggerAndAddsTheRest)
{
    add("sig", "ancien");
    auto const sigId = model_->library().snippets->front().id;
    // "SIG" matches "sig" without case, so that snippet keeps its id and takes the new spelling
    // and content. The second "neuf" updates the one just added, leaving content "2". The toast
    // counts the 3 entries read, not the 2 snippets that result.
    model_->library().importSnippetsJSON(write("s.json",
        R"([{"trigger": "SIG", "content": "nouveau"}, {"trigger": "neuf", "content": "1"}, {"trigger": "neuf", "content": "2"}])"));

    ASSERT_EQ(model_->library().snippets->size(), 2u);
    EXPECT_EQ(model_->library().snippets->front().trigger, "neuf");
    EXPECT_EQ(model_->library().snippets->front().content, "2");
    EXPECT_EQ(model_->library().snippets->back().id, sigId);
    EXPECT_EQ(model_->library().snippets->back().trigger, "SIG");
    EXPECT_EQ(*model_->operationMessage, message("snippets.toast.imported", { { "count", "3" } }));

    auto const exported = folder_ / "snippets.json";
    model_->library().exportSnippetsJSON(exported);
    auto const before = *model_->library().snippets;
    // Importing the model's own export must leave an equal list, with no duplicates and no
    // reordering.
    model_->library().importSnippetsJSON(exported);
    EXPECT_EQ(*model_->library().snippets, before);
}

TEST_F(LibraryFiles, SnippetImportRefusesATriggerHeldByAnotherSnippet)
{
    add("sig", "a");
    add("adresse", "b");
    auto const sigId
        = std::find_if(model_->library().snippets->begin(), model_->library().snippets->end(), [](auto const& s) {
              return s.trigger == "sig";
          })->id;
    auto const before = *model_->library().snippets;

    // The second entry carries the id of "sig" but a trigger that "adresse" already holds. The
    // clash refuses the whole file, including the valid "neuf" before it, and the error names the
    // trigger.
    model_->library().importSnippetsJSON(write("clash.json",
        R"([{"trigger": "neuf", "content": "x"}, {"id": ")" + sigId.uuidString()
            + R"(", "trigger": "Adresse", "content": "écrasé"}])"));

    EXPECT_EQ(*model_->library().snippets, before);
    ASSERT_TRUE(model_->operationMessage->has_value());
    EXPECT_NE(model_->operationMessage->value().find("Adresse"), std::string::npos);
}

} // namespace
} // namespace lumora
