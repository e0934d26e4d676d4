/*
 * Checks that a model package is turned into a compiled folder inside a per-user cache, and that
 * bad sources are refused without writing there. The fixture points XDG_CACHE_HOME into a
 * temporary folder before each test and restores it afterwards, since the environment belongs to
 * the whole process. Tests make a package, call compileModel, and then look at the returned path,
 * the cache entries and their permissions. The fault tests spoil a fresh package first and compare
 * the error's kind and context.
 */
#include "platform/coreml/GeneratedModels.hpp"

#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelCompilation.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace lumora::coreml {
namespace {

namespace fs = std::filesystem;
using test::GeneratedModels;

// The cache folder pointed into a temporary folder for one test.
class CompilationTest : public ::testing::Test {
protected:
    // The old value is saved before it is overwritten, because TearDown has nothing else to
    // restore from.
    void SetUp() override
    {
        if (char const* value = std::getenv("XDG_CACHE_HOME"))
            saved_ = value;
        ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    }
    // A variable that was unset before is unset again, which is not the same as leaving it empty.
    void TearDown() override { saved_ ? ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_CACHE_HOME"); }

    fs::path cacheFolder() const { return home.path() / "cache" / "velquor" / "compiled"; }

    // The "Dynamic" test model in package form.
    fs::path package(std::string const& stem = "Dynamic") const
    {
        // The package is a copy of the compiled test model under another extension. Use each stem
        // once per test: the copy does not overwrite, so a second call with the same stem throws.
        auto const at = home.path() / "packages" / (stem + ".mlpackage");
        fs::create_directories(at.parent_path());
        fs::copy(GeneratedModels::shared().model("Dynamic"), at, fs::copy_options::recursive);
        return at;
    }

    test::TemporaryFolder home { "compile-home" };

private:
    std::optional<std::string> saved_;
};

unsigned permissionsOf(fs::path const& at)
{
    // The structure starts zeroed, so a path that cannot be read gives 0 and fails a comparison
    // with 0700.
    struct stat info { };
    ::stat(at.c_str(), &info);
    return info.st_mode & 0777;
}

// Throws when the folder does not exist. Hidden entries are listed too, so leftover files with a
// leading dot would be noticed.
std::vector<fs::path> entriesOf(fs::path const& folder)
{
    std::vector<fs::path> entries;
    for (auto const& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

TEST_F(CompilationTest, APackageBecomesACompiledFolderInThePrivateCacheThatLoadsAndPredicts)
{
    auto const source = package();
    auto const compiled = compileModel(source);

    EXPECT_EQ(compiled.filename(), "Dynamic.mlmodelc");
    // The compiled model lies two levels down: the cache folder holds one folder per source, and
    // that holds Dynamic.mlmodelc.
    EXPECT_EQ(compiled.parent_path().parent_path(), cacheFolder());
    EXPECT_EQ(permissionsOf(cacheFolder()), 0700U);
    EXPECT_EQ(permissionsOf(cacheFolder().parent_path()), 0700U);
    auto const model = MLModel::load(compiled);
    auto input = MLMultiArray::make({ 1, 3, 8 }, MLMultiArrayDataType::float32);
    auto const output = model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue::make(input) } }));
    // The middle dimension follows the input, 3 steps in and 3 out, while the last one goes from 8
    // to 4.
    EXPECT_EQ(output->featureValue("y")->multiArrayValue()->shape(), (std::vector<std::int64_t> { 1, 3, 4 }));
    EXPECT_TRUE(fs::is_directory(source)) << "the package stays where it was";
}

TEST_F(CompilationTest, CompilingOneSourceAgainReplacesItsCopyInsteadOfAddingOne)
{
    auto const source = package();
    auto const first = compileModel(source);
    // The source changes between the two runs. Finding this file in the second result shows that
    // the package was copied again and not answered from the older copy.
    std::ofstream(source / "notes.txt") << "second";
    auto const second = lumora::syncWait(compileModelAsync(source));

    EXPECT_EQ(second, first);
    EXPECT_TRUE(fs::exists(second / "notes.txt"));
    EXPECT_EQ(entriesOf(cacheFolder()), std::vector<fs::path> { first.parent_path() });
    // The contents are the same as before and only the path differs, so the place in the cache
    // depends on where the source lies.
    EXPECT_NE(compileModel(package("Other")).parent_path(), first.parent_path()) << "another source, another place";
}

TEST_F(CompilationTest, AnOpenCacheFolderIsMadePrivateAndALinkInItsPlaceIsRefused)
{
    fs::create_directories(cacheFolder());
    // The mode is set separately because the one given at creation is narrowed by the umask.
    fs::permissions(cacheFolder(), fs::perms(0777));
    compileModel(package());
    EXPECT_EQ(permissionsOf(cacheFolder()), 0700U);

    // The real folder has to go first, or the link could not take its name.
    fs::remove_all(cacheFolder());
    auto const elsewhere = home.path() / "planted";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, cacheFolder());
    try {
        compileModel(package("Again"));
        FAIL() << "a linked cache folder was used";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::io);
        EXPECT_NE(error.context().find("not a folder of this user"), std::string::npos) << error.context();
    }
    // The refusal must come before anything is written through the link.
    EXPECT_TRUE(entriesOf(elsewhere).empty());
}

TEST_F(CompilationTest, WithoutACacheOrHomeFolderNothingIsWrittenAnywhere)
{
    auto const source = package();
    // The value is copied into a string, since the pointer from getenv may no longer hold once the
    // environment changes.
    std::string const home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    try {
        compileModel(source);
        // FAIL would return here and leave HOME unset for later tests; ADD_FAILURE goes on to the
        // lines that restore it.
        ADD_FAILURE() << "compiled without a cache folder";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::io);
        EXPECT_EQ(error.context(), "no cache folder: neither XDG_CACHE_HOME nor HOME is set");
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    // A relative XDG_CACHE_HOME is skipped and the folder falls back to .cache under HOME, so it
    // does not depend on the working directory.
    EXPECT_EQ(compiledModelsFolder(), fs::path(home) / ".cache" / "velquor" / "compiled")
        << "a relative cache is ignored";
}

struct SourceFault {
    char const* name;
    std::function<fs::path(fs::path)> spoil; // takes a fresh package, returns the source to compile
    MLModelError::Kind kind;
    // The error context must begin with this text; an empty one accepts any context and leaves
    // only the kind to be checked.
    char const* contextStart;
    // GoogleTest finds this by its name and prints the row's name in place of the raw bytes of the
    // structure.
    friend void PrintTo(SourceFault const& row, std::ostream* out) { *out << row.name; }
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CompilationFaults : public CompilationTest, public ::testing::WithParamInterface<SourceFault> { };

TEST_P(CompilationFaults, AreRefusedBeforeAnythingIsWritten)
{
    auto const& row = GetParam();
    auto const source = row.spoil(package());
    try {
        compileModel(source);
        FAIL() << "compiled";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), row.kind);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(error.context().rfind(row.contextStart, 0), 0U) << error.context();
    }
    // SetUp only names the cache folder and does not create it, so its absence proves that the
    // source was refused before any write.
    EXPECT_FALSE(fs::exists(cacheFolder()));
}

INSTANTIATE_TEST_SUITE_P(Sources, CompilationFaults,
    ::testing::Values(SourceFault { "NoFolder", [](fs::path at) { return at.parent_path() / "Missing.mlpackage"; },
                          MLModelError::Kind::io, "no model folder to compile at " },
        SourceFault { "AlreadyCompiled",
            [](fs::path at) {
                auto compiled = at.parent_path() / "Dynamic.mlmodelc";
                fs::rename(at, compiled);
                return compiled;
            },
            MLModelError::Kind::io, "already compiled: " },
        SourceFault { "NoGraph",
            [](fs::path at) {
                fs::remove(at / "model.onnx");
                return at;
            },
            MLModelError::Kind::io, "no model.onnx in " },
        SourceFault { "NoDescription",
            [](fs::path at) {
                fs::remove(at / "coremldata.bin");
                return at;
            },
            MLModelError::Kind::io, "no coremldata.bin in " },
        SourceFault { "DescriptionNotTheGraphs",
            [](fs::path at) {
                // The JSON is well formed, but it names an input "speech" where the graph has "x",
                // so the fault shows only when the two are compared.
                std::ofstream(at / "coremldata.bin")
                    << R"({"inputs": [{"name": "speech", "dataType": "float32", "shape": [1, 16, 8]}],
                          "outputs": [{"name": "y", "dataType": "float32", "shape": [1, -1, 4]}]})";
                return at;
            },
            MLModelError::Kind::invalidDescription, "" },
        SourceFault { "GraphNotAModel",
            [](fs::path at) {
                std::ofstream(at / "model.onnx") << "not a graph";
                return at;
            },
            MLModelError::Kind::predictionFailed, "" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CompilationTest, FourThreadsCompilingOneSourceAllGetAWholeCopy)
{
    auto const source = package();
    std::vector<std::future<fs::path>> runs;
    // Each run has its own thread, and get below rethrows what a run threw, so one failed compile
    // fails the test.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return compileModel(source); }));
    std::vector<fs::path> compiled;
    for (auto& run : runs)
        compiled.push_back(run.get());
    for (auto const& path : compiled) {
        EXPECT_EQ(path, compiled.front());
    }
    EXPECT_NO_THROW(MLModel::load(compiled.front()));
    // All four runs share one source and must end with one entry, so no thread may leave its
    // working copy in the cache.
    EXPECT_EQ(entriesOf(cacheFolder()).size(), 1U) << "no staged copy is left behind";
}

} // namespace
} // namespace lumora::coreml
