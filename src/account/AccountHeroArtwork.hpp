#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora {

// What the artwork lookup needs of the application bundle.
struct ArtworkBundle {
    std::filesystem::path bundleURL; // the bundle's own folder
    std::optional<std::filesystem::path> resourceURL; // its resource folder, when it has one
    // The bundle's own resource lookup by base name and extension; may be empty (no lookup).
    std::function<std::optional<std::filesystem::path>(std::string_view name, std::string_view extension)>
        urlForResource;
};

// Whether something exists at a path, as the file manager reports it.
using FileExistsCheck = std::function<bool(std::filesystem::path const&)>;

// The image the sign-in view shows: the artwork file, or the drawn placeholder of the given size. Drawing
// is the renderer's; this says what to draw. The placeholder's size is in points, the artwork's in pixels.
struct AccountHeroArtwork {
    enum class Kind { artwork, placeholder };

    Kind kind = Kind::placeholder;
    std::optional<std::filesystem::path> file; // present with `artwork`
    double width = 0;
    double height = 0;

    friend bool operator==(AccountHeroArtwork const&, AccountHeroArtwork const&) = default;
};

inline constexpr std::string_view accountHeroResourceName = "AccountHero";
inline constexpr std::string_view accountHeroResourceBundleName = "Lumora_Lumora.bundle";
inline constexpr double accountHeroPlaceholderWidth = 1200;
inline constexpr double accountHeroPlaceholderHeight = 1600;

// The existence check of the real file system.
bool fileExistsOnDisk(std::filesystem::path const& path);

// The artwork, or the 1200 by 1600 placeholder when no file is found or it is not a readable, non-empty
// PNG or JPEG picture. Searches and reads anew at every call; reports nothing.
AccountHeroArtwork accountHeroImage(ArtworkBundle const& bundle, FileExistsCheck const& fileExists = fileExistsOnDisk);
// The bundle's own resource for "jpg", "jpeg" then "png"; else, in each resource-bundle folder, for each
// extension, the folder's top then its "Contents/Resources".
std::optional<std::filesystem::path> accountHeroImageURL(
    ArtworkBundle const& bundle, FileExistsCheck const& fileExists);
// The resource-bundle folders to search, in order, each standardized path once.
std::vector<std::filesystem::path> accountHeroResourceDirectories(ArtworkBundle const& bundle);
AccountHeroArtwork accountHeroPlaceholder(double width, double height);

} // namespace lumora
