#include "account/AccountHeroArtwork.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// A 3 by 2 PNG header: signature and IHDR, all the lookup reads.
std::string const png3x2 = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8)
    + std::string("\0\0\0\x03\0\0\0\x02", 8) + std::string("\x08\x02\0\0\0", 5);
// A JPEG with one application segment, then a baseline frame of 640 wide by 480 high.
std::string const jpeg640x480 = std::string("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x11\x08\x01\xE0\x02\x80\x03", 18);

class AccountHeroArtworkTest : public ::testing::Test {
protected:
    fs::path write(fs::path const& relative, std::string const& bytes)
    {
        auto const path = folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A bundle whose own lookup finds files directly in its resource folder.
    ArtworkBundle bundle()
    {
        auto const resources = folder / "App" / "Contents" / "Resources";
        return { folder / "App", resources, [resources](std::string_view name, std::string_view extension) {
                    auto const path = resources / (std::string(name) + "." + std::string(extension));
                    return fs::exists(path) ? std::optional(path) : std::nullopt;
                } };
    }

    test::TemporaryFolder folder;
};

TEST_F(AccountHeroArtworkTest, TheBundleItselfIsAskedForEveryExtensionFirst)
{
    auto const mainPNG = write("App/Contents/Resources/AccountHero.png", png3x2);
    write("App/Contents/Resources/Lumora_Lumora.bundle/AccountHero.jpg", jpeg640x480);

    EXPECT_EQ(accountHeroImageURL(bundle(), fileExistsOnDisk), mainPNG);
    EXPECT_EQ(accountHeroImage(bundle()), (AccountHeroArtwork { AccountHeroArtwork::Kind::artwork, mainPNG, 3, 2 }));
}

TEST_F(AccountHeroArtworkTest, InAResourceBundleExtensionsComeBeforeLocations)
{
    write("App/Lumora_Lumora.bundle/AccountHero.jpeg", jpeg640x480);
    auto const jpg = write("App/Lumora_Lumora.bundle/Contents/Resources/AccountHero.jpg", jpeg640x480);

    EXPECT_EQ(accountHeroImage(bundle()), (AccountHeroArtwork { AccountHeroArtwork::Kind::artwork, jpg, 640, 480 }));
}

TEST_F(AccountHeroArtworkTest, CandidateFoldersAreSearchedOnceEachInOrder)
{
    ArtworkBundle same { "/Apps/Orvalin.app", fs::path("/Apps/Orvalin.app/./"), nullptr };
    EXPECT_EQ(accountHeroResourceDirectories(same),
        (std::vector<fs::path> {
            "/Apps/Orvalin.app/./Lumora_Lumora.bundle", "/Apps/Orvalin.app/Contents/MacOS/Lumora_Lumora.bundle" }));

    std::vector<fs::path> asked;
    auto const found = accountHeroImageURL(same, [&](fs::path const& path) {
        asked.push_back(path);
        return false;
    });
    EXPECT_EQ(found, std::nullopt);
    ASSERT_EQ(asked.size(), 12u); // two folders, three extensions, two places
    EXPECT_EQ(asked[0], "/Apps/Orvalin.app/./Lumora_Lumora.bundle/AccountHero.jpg");
    EXPECT_EQ(asked[1], "/Apps/Orvalin.app/./Lumora_Lumora.bundle/Contents/Resources/AccountHero.jpg");
    EXPECT_EQ(asked[2], "/Apps/Orvalin.app/./Lumora_Lumora.bundle/AccountHero.jpeg");
}

TEST_F(AccountHeroArtworkTest, MissingOrUnreadablePicturesGiveThePlaceholder)
{
    auto const placeholder = accountHeroPlaceholder(1200, 1600);
    EXPECT_EQ(accountHeroImage(bundle()), placeholder) << "no file";

    struct Case {
        char const* name;
        std::string bytes;
    };
    std::string zeroWide = png3x2;
    zeroWide[19] = '\0';
    Case const cases[] = {
        { "empty", "" },
        { "damaged", "not a picture at all" },
        { "truncated PNG", png3x2.substr(0, 20) },
        { "zero width", zeroWide },
        { "JPEG without a frame", std::string("\xFF\xD8\xFF\xE0\0\x04\0\0", 8) },
    };
    for (auto const& c : cases) {
        write("App/Contents/Resources/AccountHero.png", c.bytes);
        EXPECT_EQ(accountHeroImage(bundle()), placeholder) << c.name;
    }
    EXPECT_EQ(placeholder.kind, AccountHeroArtwork::Kind::placeholder);
    EXPECT_EQ(placeholder.width, 1200);
    EXPECT_EQ(placeholder.height, 1600);
}

} // namespace
} // namespace lumora
