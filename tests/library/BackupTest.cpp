/*
 * Runs backups through the model end to end and feeds hand-built envelopes to decodeBackupPayload.
 * An envelope is a JSON object whose library member holds the whole library document as Base64
 * text. The import tests write such a file, call importBackup, then compare three places: the
 * message shown, the fields in memory and the document on disk. A refused import must leave the
 * last two as they were. A successful one must update both, within the limits set by managed
 * defaults and team policy.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "library/BackupError.hpp"
#include "library/BackupPayload.hpp"
#include "library/LibraryFixtures.hpp"
#include "library/LibraryModelFixture.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/json/JsonDecodeError.hpp"

namespace lumora::test {
namespace {

// Keeps one backup file in the fixture's folder and handles it as raw bytes, so a test can write
// malformed envelopes as easily as valid ones.
class BackupTest : public LibraryModelFixture {
protected:
    std::filesystem::path backupPath() const { return folder_ / "orvalin-sauvegarde.json"; }

    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // importBackup opens it. Binary mode keeps the bytes as given.
    void writeBackup(std::string const& bytes) { std::ofstream(backupPath(), std::ios::binary) << bytes; }

    std::string readBackup() const
    {
        auto const bytes = files::readFile(backupPath());
        return { bytes.begin(), bytes.end() };
    }

    // An envelope holding the document of a fresh library with one dictionary word.
    std::string envelopeWith(std::string const& members)
    {
        LibraryPayload payload;
        payload.dictionaryWords = { "Kubernetes" };
        auto const library = crypto::Base64::encode(encodeLibraryPayload(payload));
        // The argument is raw JSON text without a leading comma: "version":2 gives an object with
        // library and version, and an empty string gives library alone.
        return "{\"library\":\"" + library + "\"" + (members.empty() ? "" : "," + members) + "}";
    }
};

TEST_F(BackupTest, ExportedFileRestoresTheLibraryElsewhere)
{
    auto source = loadedModel();
    source->dictionaryWords = std::vector<std::string> { "Velours" };
    source->setScratchpadText("note text");
    source->setCategoryStyle(WritingStyle::formal, ApplicationCategory::email);
    source->appearanceMode = AppearanceMode::light;
    source->dictationSoundsEnabled = true;
    source->mouseTriggerEnabled = false;
    source->mouseTriggerButton = 3;
    source->exportBackup(backupPath());
    EXPECT_EQ(*source->authorizationMessage, message("backup.toast.exported"));

    auto const bytes = readBackup();
    // Together with the preferences check below, this pins the text itself: exportedAt comes
    // first, version last, and each preference is a string, so button 3 is written as "3" and
    // false as "false".
    EXPECT_TRUE(bytes.starts_with("{\"exportedAt\":"));
    EXPECT_TRUE(bytes.ends_with("\"version\":1}"));
    EXPECT_NE(bytes.find("\"preferences\":{\"orvalin.appearance\":\"light\",\"orvalin.mouse-trigger.button\":\"3\","
                         "\"orvalin.mouse-trigger.enabled\":\"false\",\"orvalin.sounds.enabled\":\"true\"}"),
        std::string::npos)
        << bytes;

    // With the source's document gone, the second model cannot load Velours from disk, so finding
    // it later shows that it came from the backup.
    std::filesystem::remove(documentPath());
    auto target = loadedModel();
    target->importBackup(backupPath());
    EXPECT_EQ(*target->authorizationMessage, message("backup.toast.imported"));
    auto const& words = *target->dictionaryWords;
    EXPECT_NE(std::find(words.begin(), words.end(), "Velours"), words.end());
    EXPECT_EQ(*target->scratchpad, "note text");
    EXPECT_EQ(target->categoryStyle(ApplicationCategory::email), WritingStyle::formal);
    EXPECT_NE(readDocument().find("Velours"), std::string::npos) << "the import is saved at once";
}

TEST_F(BackupTest, EnvelopeMembersMayBeAbsentButNotNewer)
{
    EXPECT_EQ(decodeBackupPayload("{}"), BackupPayload {});
    // A null exportedAt is accepted like a missing one, and a format number below the current one
    // is no reason to refuse.
    EXPECT_EQ(decodeBackupPayload("{\"version\":0,\"exportedAt\":null}").version, 0);
    // The library member comes out already decoded from Base64 (YWI= gives ab), 10 is read as
    // seconds since the reference date, and the unknown member x is ignored.
    auto const full = decodeBackupPayload(
        "{\"version\":1,\"exportedAt\":10,\"library\":\"YWI=\",\"preferences\":{\"k\":\"v\"},\"x\":[]}");
    EXPECT_EQ(full.library, "ab");
    EXPECT_EQ(text::secondsSinceReferenceDate(full.exportedAt), 10);
    EXPECT_EQ(full.preferences.at("k"), "v");

    // Caught by hand because both the kind and the text matter: the message must name the file's
    // format, 2, and the highest readable one, 1.
    try {
        decodeBackupPayload("{\"version\":2}");
        FAIL() << "a newer format must be refused";
    } catch (BackupError const& error) {
        EXPECT_EQ(error.kind(), BackupError::Kind::futureVersion);
        EXPECT_STREQ(error.what(),
            "Cette sauvegarde a été créée par une version plus récente de Orvalin (format 2, cette "
            "version lit jusqu'au format 1). Mettez l'application à jour avant de la restaurer.");
    }
    // Wrong shapes and types raise a decoding error, not the newer-format one. The two large
    // versions do not fit a signed 64-bit integer: the first is 2^63, and the second, 2^64 - 1,
    // would become -1 if wrapped and so pass as an old format.
    for (auto const* bad : { "[]", "not json", "{\"version\":\"1\"}", "{\"library\":\"***\"}",
             "{\"preferences\":{\"k\":1}}", "{\"version\":9223372036854775808}",
             "{\"version\":18446744073709551615}" }) { // above 2^63: never a wrapped -1
        EXPECT_THROW(decodeBackupPayload(bad), json::JsonDecodeError) << bad;
    }
}

TEST_F(BackupTest, RefusedFilesChangeNothing)
{
    auto model = loadedModel();
    model->dictionaryWords = std::vector<std::string> { "Gardé" };
    // Saved before the snapshot, so the document compared after each refusal already holds the
    // word.
    model->saveLibrary();
    auto const saved = readDocument();
    struct Case {
        std::string file;
        std::string message;
    };
    // One model goes through all the cases, so a partial change left by one refusal would also
    // show in the next. The two versioned envelopes carry a valid library, which leaves the
    // version as the only ground for refusal.
    for (auto const& c : std::vector<Case> {
             { "not json", message("backup.error.invalidFile") },
             { "[1]", message("backup.error.invalidFile") },
             { "{\"version\":1}", message("backup.error.invalidFile") }, // no library bytes
             { envelopeWith("\"version\":2"), BackupError::futureVersion(2, 1).what() },
             { envelopeWith("\"version\":18446744073709551615"), message("backup.error.invalidFile") },
         }) {
        writeBackup(c.file);
        model->importBackup(backupPath());
        EXPECT_EQ(*model->authorizationMessage, c.message) << c.file;
        EXPECT_EQ(*model->dictionaryWords, std::vector<std::string> { "Gardé" });
        EXPECT_EQ(readDocument(), saved);
    }
    // The last refusal left its message in place; without this reset the check below would see
    // that one.
    model->authorizationMessage = std::nullopt;
    model->importBackup(std::nullopt);
    EXPECT_FALSE(model->authorizationMessage->has_value()) << "a cancelled panel says nothing";
}

TEST_F(BackupTest, ImportLiftsTheWriteLockAndKeepsAdministratorChoices)
{
    // Version 99 is newer than the model can read, so loading locks writes instead of replacing
    // the document.
    writeDocument("{\"version\":99,\"history\":[]}");
    // Declared before the model, which is given it by reference, so it is destroyed after the
    // model.
    InMemoryUserDefaults managed(ManagedDefaults({ { "orvalin.managed.disable-auto-tone", DefaultsValue(true) } }));
    auto model = std::make_unique<LumoraModel>(LumoraModel::Services { managed, executor_, trustProvider_ },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
        LocalUsageStore(managed), audio_);
    model->loadLibrary();
    ASSERT_TRUE(model->libraryWriteLocked);

    LibraryPayload payload;
    payload.dictionaryWords = { "Importé" };
    // The file asks for the setting to be on, so finding it off after the import can only be the
    // managed choice winning.
    payload.autoToneEnabled = true;
    // Differs on purpose from the version expected on disk: the saved document must carry the
    // version this code writes, 26, and not the imported 40.
    payload.version = 40;
    writeBackup("{\"library\":\"" + crypto::Base64::encode(encodeLibraryPayload(payload)) + "\"}");
    model->importBackup(backupPath());

    EXPECT_FALSE(model->libraryWriteLocked);
    EXPECT_FALSE(*model->autoToneEnabled) << "an imported file never turns back on what the administrator turned off";
    auto const document = readDocument();
    EXPECT_NE(document.find("Importé"), std::string::npos);
    EXPECT_NE(document.find("\"version\":26"), std::string::npos);
}

TEST_F(BackupTest, ImportOverADocumentWithoutCopySetsItAsideFirstOrIsRefused)
{
    // Unclosed braces cannot be parsed, and 8192 bytes exceed the 1024-byte limit used below, so
    // setting this document aside fails while the limit holds.
    std::string const damaged(8192, '{');
    writeDocument(damaged);
    auto model = makeModel();
    {
        FileSizeLimit limit(1024); // no copy can be made while loading
        model->loadLibrary();
    }
    ASSERT_TRUE(model->libraryWriteLocked);
    ASSERT_TRUE(LocalLibraryStore::inDirectory(folder_ / "Lumora").setAsideCopies().empty());
    // Written between the two limited blocks, so the limit never affects the backup file itself.
    writeBackup(envelopeWith(""));

    {
        FileSizeLimit limit(1024); // still no copy
        model->importBackup(backupPath());
    }
    EXPECT_EQ(*model->authorizationMessage, message("backup.error.librarySetAsideFailed"));
    EXPECT_TRUE(model->libraryWriteLocked);
    EXPECT_TRUE(model->dictionaryWords->empty()) << "nothing applied";
    EXPECT_EQ(readDocument(), damaged);

    // Same model and same file as the refused attempt: once a copy can be made the import goes
    // through, so a refusal must leave nothing behind that blocks a retry.
    model->importBackup(backupPath());
    EXPECT_EQ(*model->authorizationMessage, message("backup.toast.imported"));
    EXPECT_FALSE(model->libraryWriteLocked);
    auto const copy = folder_ / "Lumora" / "library-corrompue-20250601-090000.json";
    ASSERT_TRUE(std::filesystem::exists(copy));
    auto const copied = files::readFile(copy);
    EXPECT_EQ(std::string(copied.begin(), copied.end()), damaged);
    EXPECT_NE(readDocument().find("Kubernetes"), std::string::npos);
}

TEST_F(BackupTest, ImportKeepsWhatTheWorkspacePolicyTurnedOff)
{
    auto model = loadedModel();
    TeamPolicy policy;
    // This single policy flag holds back both product metrics and aggregated telemetry, which the
    // payload turns on.
    policy.disableAggregateMetrics = true;
    model->account().teamPolicy = policy;

    LibraryPayload payload;
    payload.productMetricsEnabled = true;
    payload.aggregatedTelemetryEnabled = true;
    writeBackup("{\"library\":\"" + crypto::Base64::encode(encodeLibraryPayload(payload)) + "\"}");
    model->importBackup(backupPath());

    EXPECT_EQ(*model->authorizationMessage, message("backup.toast.imported"));
    EXPECT_FALSE(*model->productMetricsEnabled);
    EXPECT_FALSE(*model->aggregatedTelemetryEnabled);
    // The file is checked as well as the memory, since a value saved as on would come back at the
    // next load.
    auto const saved = decodeLibraryPayload(readDocument());
    EXPECT_EQ(saved.productMetricsEnabled, false);
    EXPECT_EQ(saved.aggregatedTelemetryEnabled, false);
}

TEST_F(BackupTest, ExportWorksWhileLockedAndReportsWriteFailures)
{
    writeDocument("{\"version\":99}");
    auto model = loadedModel();
    ASSERT_TRUE(model->libraryWriteLocked);
    model->exportBackup(backupPath());
    EXPECT_EQ(*model->authorizationMessage, message("backup.toast.exported"));
    // Exporting only reads the library: the locked document stays identical byte for byte.
    EXPECT_EQ(readDocument(), "{\"version\":99}");

    // The parent folders do not exist and the export does not create them, which makes the write
    // fail.
    model->exportBackup(folder_ / "missing" / "folder" / "backup.json");
    auto const text = model->authorizationMessage->value_or("");
    // Only the text before the placeholder is compared, because the reason that replaces it
    // depends on the failure. The last check makes sure that it was replaced.
    auto const expectedStart
        = message("backup.error.exportFailed").substr(0, message("backup.error.exportFailed").find("{reason}"));
    EXPECT_TRUE(text.starts_with(expectedStart)) << text;
    EXPECT_EQ(text.find("{reason}"), std::string::npos);
}

} // namespace
} // namespace lumora::test
