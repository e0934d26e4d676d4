/*
 * Runs the process-wide English and multilingual phoneme models against a cache folder of the
 * test's own making. The test first points HOME and XDG_CACHE_HOME into a temporary folder, then
 * installs both designed networks there, and only then asks the shared instances for phonemes.
 */
#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/g2p/MultilingualG2PModel.hpp"

#include "G2PTestModels.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velquor {
namespace {

// Sets a variable of the process for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(char const* name, std::string const& value)
        : name_(name)
    {
        // The old value is copied before the change, since setenv may invalidate the pointer that
        // getenv returned. An unset variable leaves saved_ empty, which the destructor answers
        // with unsetenv.
        if (auto const* old = std::getenv(name))
            saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(ScopedVariable const&) = delete;
    ScopedVariable& operator=(ScopedVariable const&) = delete;

private:
    // Only the pointer is kept, so the text must outlive the scope, as the literals passed below
    // do.
    char const* name_;
    std::optional<std::string> saved_;
};

TEST(G2PSharedModelsTest, SharedInstancesReadTheSpeechSynthesisCache)
{
    lumora::test::TemporaryFolder home("g2p-home");
    // Locals are destroyed in reverse order, so both variables are put back before the folder they
    // point into goes away.
    ScopedVariable const homeVariable("HOME", home.path().string());
    ScopedVariable const cacheVariable("XDG_CACHE_HOME", (home / "cache").string());
    auto const kokoro = home / "cache" / "velquor" / "Models" / "kokoro";
    // The files must be in place before the shared instances are first used below.
    test::G2PTestModels::shared().install("english", kokoro);
    test::G2PTestModels::shared().install("multilingual", kokoro);

    EXPECT_EQ(G2PModel::shared().phonemize("river"), (std::vector<std::string> { "R", "IH", "V", "ER" }));
    EXPECT_EQ(MultilingualG2PModel::shared().phonemize("chat", MultilingualG2PLanguage::french),
        (std::vector<std::string> { "ʃ", "a" }));
    EXPECT_EQ(&G2PModel::shared(), &G2PModel::shared());
}

} // namespace
} // namespace velquor
