/*
 * Drives the model manager through installing, looking up, re-checking and removing a build served
 * by the fixture's own backend. An install gathers its files in a staging folder and then moves
 * that folder to "current", so the tests judge the outcome by the entries under the root and by
 * what lookUp() finds. An install that fails or is cancelled has to leave the state from before
 * it: the old installation, or an empty root. Where a test changes the model, writeModel() comes
 * before publish(manifest()), so that the new file is the one on offer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/RefusedMove.hpp"
#include "recognizers/local/WhisperBuildFixture.hpp"
#include "runtime/Errors.hpp"

namespace lumora {
namespace {

using Kind = LocalWhisperError::Kind;
namespace fs = std::filesystem;

class WhisperInstallation : public test::WhisperBuildFixture {
protected:
    // Gives nullopt for a successful install and the kind for a LocalWhisperError. Other exception
    // types, such as files::FileError, pass through to the caller.
    std::optional<Kind> installError()
    {
        try {
            install();
            return std::nullopt;
        } catch (LocalWhisperError const& error) {
            return error.kind();
        }
    }

    std::optional<LocalWhisperModelManager::Installation> lookUp(std::string locale = "fr-FR") const
    {
        return manager->installation(locale, LocalWhisperModelVariant::balanced);
    }

    // A file that cannot be opened reads as an empty string, so two unreadable files would compare
    // equal.
    static std::string contentOf(fs::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
};

TEST_F(WhisperInstallation, AFirstInstallPromotesStagingAndIsFoundAgain)
{
    writeModel({ "detect fr" });
    publish(manifest());
    auto const installed = install();

    EXPECT_EQ(rootEntries(), std::vector<std::string> { "current" }) << "no staging, no previous";
    EXPECT_EQ(installed.runtimeURL, root / "current" / "lumora-whisper");
    EXPECT_EQ(contentOf(installed.modelURL), contentOf(modelFile));
    // The mask keeps the nine read, write and execute bits, so set-ID and sticky bits play no part
    // in the comparison.
    EXPECT_EQ(fs::status(installed.runtimeURL).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(lookUp(), installed);
    EXPECT_TRUE(manager->isStillValid(installed));
    EXPECT_EQ(lookUp("de-DE"), installed) << "a multilingual model";
    // The variant must match even though the locale does not matter for this model: only the
    // balanced variant was installed.
    EXPECT_FALSE(manager->installation("fr-FR", LocalWhisperModelVariant::fast).has_value());
}

TEST_F(WhisperInstallation, ArtifactsThatDoNotMatchLeaveNoStagingAndTheOldInstallation)
{
    publish(manifest());
    auto const first = install();
    // Read before the failing installs, because the same path is read again after each of them and
    // has to give these bytes.
    auto const oldModel = contentOf(first.modelURL);
    struct Case {
        char const* name;
        std::function<void(nlohmann::json&)> change;
        Kind error;
    };
    // Each row spoils one field of a good manifest. The two size rows move the published size by a
    // single byte and leave the digest alone, so a file one byte too long or too short must be
    // refused as well.
    Case const cases[] {
        { "DigestMismatch", [](auto& m) { m["runtime"]["sha256"] = std::string(64, '0'); }, Kind::invalidArtifact },
        { "LongerThanPublished", [](auto& m) { m["model"]["size"] = m["model"]["size"].template get<int>() - 1; },
            Kind::invalidArtifact },
        { "ShorterThanPublished", [](auto& m) { m["model"]["size"] = m["model"]["size"].template get<int>() + 1; },
            Kind::invalidArtifact },
        { "NotServed", [this](auto& m) { m["model"]["url"] = backend.asrArtifactURL("missing"); },
            Kind::downloadFailed },
    };
    // The model on offer now differs from the installed one; otherwise an install wrongly kept
    // would look the same as the old installation in the content check.
    writeModel({ "requests 3" });
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh manifest for each row, so that the changes do not add up.
        auto changed = manifest();
        row.change(changed);
        publish(changed);
        EXPECT_EQ(installError(), row.error);
        EXPECT_EQ(rootEntries(), std::vector<std::string> { "current" });
        EXPECT_EQ(contentOf(first.modelURL), oldModel);
        EXPECT_EQ(lookUp(), first);
    }
}

TEST_F(WhisperInstallation, AFailedCheckAfterTheSwapPutsThePreviousInstallationBack)
{
    publish(manifest());
    auto const first = install();
    writeModel({ "requests 3" });
    publish(manifest());
    // Lower-case letters make the team identifier invalid, which fails the install although its
    // artifacts match the manifest.
    teamID = "ab12cd34ef";
    EXPECT_EQ(installError(), Kind::invalidArtifact);
    // Put back before the lookup, which checks the team as well and would otherwise find nothing.
    teamID = "AB12CD34EF";
    EXPECT_EQ(rootEntries(), std::vector<std::string> { "current" });
    EXPECT_EQ(lookUp(), first) << "the same files, moved back";
}

TEST_F(WhisperInstallation, AFailedMoveOfStagingPutsThePreviousInstallationBack)
{
    publish(manifest());
    auto const first = install();
    writeModel({ "requests 3" });
    publish(manifest());
    // Moves onto "current" meet ENOSPC while this object lives. It is asked afterwards whether it
    // refused one, which ties the failure to the move.
    test::RefusedMove const refused(root / "current", ENOSPC);
    // Written out instead of using installError(), which catches LocalWhisperError only; this
    // failure arrives as a FileError.
    try {
        install();
        ADD_FAILURE() << "installed";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.errnoValue(), ENOSPC) << error.what();
    }
    EXPECT_TRUE(refused.happened());
    EXPECT_EQ(rootEntries(), std::vector<std::string> { "current" }) << "no staging, no previous";
    EXPECT_EQ(lookUp(), first);
}

TEST_F(WhisperInstallation, QuickAndFullChecksSeeReplacedFiles)
{
    publish(manifest());
    auto const installed = install();

    // An identical copy moved over the model: same digest, another inode.
    fs::copy_file(installed.modelURL, root / "copy.bin");
    fs::rename(root / "copy.bin", installed.modelURL);
    // The quick check goes by the file's identity, so it refuses even a copy with equal bytes. The
    // full lookup accepts the copy and returns an installation with the new identity, which then
    // passes the quick check.
    EXPECT_FALSE(manager->isStillValid(installed));
    auto const again = lookUp();
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->modelIdentity, installed.modelIdentity);
    EXPECT_TRUE(manager->isStillValid(*again));

    // The temporary stream closes at the end of this statement, so the extra byte is in the file
    // before the lookup reads it.
    std::ofstream(installed.modelURL, std::ios::app) << "#";
    EXPECT_FALSE(lookUp().has_value()) << "tampered";
}

TEST_F(WhisperInstallation, AnUntrustedRuntimeIsNeverFound)
{
    publish(manifest());
    auto const installed = install();
    struct Case {
        char const* name;
        std::optional<std::string> team;
    };
    // Each row misses the accepted form, ten upper-case letters or digits, in one way: a
    // lower-case letter, nine characters, or no team at all.
    for (auto const& row : { Case { "LowerCaseLetter", "AB12cD34EF" }, Case { "NineCharacters", "AB12CD34E" },
             Case { "None", std::nullopt } }) {
        SCOPED_TRACE(row.name);
        teamID = row.team;
        EXPECT_FALSE(lookUp().has_value());
        EXPECT_FALSE(manager->isStillValid(installed));
    }
    // Restored so that the refusals below can only come from the file's mode or type.
    teamID = "AB12CD34EF";

    ::chmod(installed.runtimeURL.c_str(), 0775);
    EXPECT_FALSE(lookUp().has_value()) << "writable by its group";
    ::chmod(installed.runtimeURL.c_str(), 0755);
    // Shows that the group's write bit alone caused the refusal above.
    ASSERT_TRUE(lookUp().has_value());

    // The link leads to the very same runtime file, so the link itself is the reason for the
    // refusal.
    fs::rename(installed.runtimeURL, root / "runtime-elsewhere");
    fs::create_symlink(root / "runtime-elsewhere", installed.runtimeURL);
    EXPECT_FALSE(lookUp().has_value()) << "a symbolic link";
    EXPECT_FALSE(manager->isStillValid(installed));
}

TEST_F(WhisperInstallation, ACancelStopsTheDownloadAndLeavesNoStaging)
{
    publish(manifest());
    // Holds back the model's answer, so the install cannot finish before the cancel.
    backend.stall("/asr/model");
    auto const outcome = std::make_shared<InstallOutcome>();
    auto running = spawn(main, settle(manager->install("fr-FR", LocalWhisperModelVariant::balanced), outcome));
    auto const modelRequested = [&] {
        for (auto const& request : backend.requests()) {
            if (request.path == "/asr/model") {
                return true;
            }
        }
        return false;
    };
    // The cancel has to meet a transfer under way, so wait until the backend has seen the model's
    // request.
    while (!modelRequested()) {
        main.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running.cancel();
    // Without the cancel reaching the transfer, the install would wait for the stalled answer: give up after 20 s.
    for (int waited = 0; !outcome->done && waited < 20'000; ++waited) {
        main.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before the stall is released: after that the install can finish on its own, and done
    // would no longer show that the cancel worked.
    bool const stoppedByCancel = outcome->done;
    backend.server().releaseStalls();
    // Lets the install finish even when the cancel failed, so the assertion below does not leave
    // the test with the task still running.
    while (!outcome->done) {
        main.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stoppedByCancel) << "the download waited for the server";
    EXPECT_THROW(std::rethrow_exception(outcome->failure), CancelledError);
    EXPECT_EQ(rootEntries(), std::vector<std::string> {}) << "no staging folder and no installation";
}

TEST_F(WhisperInstallation, TheStagingFolderOfAnInstallCutShortIsRemovedByTheNext)
{
    // Stands for an install whose process ended between creating its staging folder and promoting
    // it.
    auto const leftover = root / "staging-0B7E1C52-93A4-4F0D-8E61-2C5B9A7D3F18";
    fs::create_directories(leftover);
    std::ofstream(leftover / "model.bin") << "la moitié d'un modèle";
    publish(manifest());
    install();
    EXPECT_EQ(rootEntries(), std::vector<std::string> { "current" });
}

TEST_F(WhisperInstallation, RemovalDeletesOnlyCurrentAndNeedsNone)
{
    // Without an installation, removal is a quiet no-op rather than an error.
    EXPECT_NO_THROW(manager->removeInstallation());
    publish(manifest());
    install();
    manager->removeInstallation();
    EXPECT_TRUE(rootEntries().empty());
    EXPECT_FALSE(lookUp().has_value());
}

} // namespace
} // namespace lumora
