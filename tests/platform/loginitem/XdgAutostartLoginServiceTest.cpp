/*
 * Checks the autostart entry that the service writes, how it judges entries with other content,
 * and where the default folder lies. Registering writes lumora.desktop into the given folder and
 * status reads the entry back, so the first test inspects the file after a registration, while the
 * second writes the file itself and then asks for the status. The last test changes environment
 * variables of the whole process and puts XDG_CONFIG_HOME back at the end.
 */
#include "platform/loginitem/XdgAutostartLoginService.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumora::loginitem {
namespace {

// A file that cannot be opened gives an empty text, so a missing entry fails the content checks
// instead of throwing.
std::string contentOf(std::filesystem::path const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(XdgAutostartLoginService, TheEntryStartsTheProgramWithItsPathQuotedForTheSession)
{
    test::TemporaryFolder folder;
    XdgAutostartLoginService service(folder.path() / "autostart", "/opt/My \"Apps\"/100%/lumora");
    service.registerApplication();
    auto const entry = contentOf(folder.path() / "autostart" / "lumora.desktop");
    // Searching backwards from position 0 can match only at the very start, so the group header
    // must be the first line.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
    // The Exec quoting escapes the quote, doubles the percent sign, then the string escaping doubles each backslash.
    EXPECT_NE(entry.find("\nExec=\"/opt/My \\\\\"Apps\\\\\"/100%%/lumora\"\n"), std::string::npos) << entry;
}

TEST(XdgAutostartLoginService, AnEntryTurnedOffInTheSessionSettingsIsNotRegistered)
{
    struct Case {
        char const* name;
        char const* text;
        LoginServiceStatus status;
    };
    // In the last case Hidden stands under another group. Only keys of the Desktop Entry group
    // decide, so that entry stays enabled.
    for (auto const& c : {
             Case { "hidden", "[Desktop Entry]\nExec=lumora\nHidden=true\n", LoginServiceStatus::notRegistered },
             Case {
                 "disabled", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginServiceStatus::notRegistered },
             Case { "other group", "[Desktop Entry]\nExec=lumora\n[Desktop Action x]\nHidden=true\n",
                 LoginServiceStatus::enabled },
         }) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        XdgAutostartLoginService service(folder.path(), "/usr/bin/lumora");
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before status reads it.
        std::ofstream(service.entryPath()) << c.text;
        EXPECT_EQ(service.status(), c.status);
    }
}

TEST(XdgAutostartLoginService, TheDefaultFolderFollowsTheConfigurationHome)
{
    auto const saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer; after this, saved only tells whether the
    // variable was set.
    std::string const previous = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
    EXPECT_EQ(XdgAutostartLoginService::defaultAutostartFolder(), "/tmp/config-home/autostart");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as the base directory rules say
    ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
    // HOME was filled in above if it was missing, so the expected path can be built from it.
    EXPECT_EQ(XdgAutostartLoginService::defaultAutostartFolder(),
        std::filesystem::path(::getenv("HOME")) / ".config" / "autostart");
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace lumora::loginitem
