/*
 * Finds the sign-in picture and takes its pixel size from the PNG or JPEG header, without decoding
 * the image. accountHeroImage() asks accountHeroImageURL() for the first match, from the bundle's
 * own lookup and then from the candidate folders, and passes it to pictureSize(). A missing file,
 * an unrecognised header or a zero side gives the fixed-size placeholder. The first file found
 * decides: when it cannot be read, later candidates are not tried.
 */
#include "account/AccountHeroArtwork.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> extensions { "jpg", "jpeg", "png" };

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Most significant byte first: 0x04 0xB0 gives 4 * 256 + 176 = 1200. The caller must have checked
// that offset + count stays within the string, and a count above 4 would push the leading bytes
// out of the result.
std::uint32_t bigEndian(std::string const& bytes, std::size_t offset, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // Where char is signed, a byte such as 0xB0 would widen to a negative number and set the
        // upper bits without this cast.
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

std::optional<PixelSize> pngSize(std::string const& bytes)
{
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // The 24 bytes cover the signature (8), the first chunk's length (4) and type (4), then width
    // at 16 and height at 20. The size test must come first, because compare() throws when its
    // start lies beyond the end.
    if (bytes.size() < 24 || std::string_view(bytes).substr(0, 8) != signature || bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    return PixelSize { bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4) };
}

// Walks the segments up to the first start-of-frame, which carries the picture's size.
std::optional<PixelSize> jpegSize(std::string const& bytes)
{
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF
        || static_cast<unsigned char>(bytes[1]) != 0xD8) {
        return std::nullopt;
    }
    // Skips the two-byte start-of-image marker, which has no length field.
    std::size_t offset = 2;
    while (offset + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[offset]) != 0xFF) {
            return std::nullopt;
        }
        auto const marker = static_cast<unsigned char>(bytes[offset + 1]);
        auto const length = bigEndian(bytes, offset + 2, 2);
        // 0xC4, 0xC8 and 0xCC lie inside the start-of-frame range but are not frame headers, so
        // reading a size from them would give nonsense.
        bool const startOfFrame
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (offset + 9 > bytes.size()) {
                return std::nullopt;
            }
            // Marker, length and sample precision take five bytes; height then comes before width,
            // the reverse of the PNG order.
            return PixelSize { bigEndian(bytes, offset + 7, 2), bigEndian(bytes, offset + 5, 2) };
        }
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) {
            return std::nullopt;
        }
        // Adds the marker's two bytes: a segment at 2 with length 16 puts the next one at 20.
        offset += 2 + length;
    }
    return std::nullopt;
}

std::optional<PixelSize> pictureSize(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto size = pngSize(bytes)) {
        return size;
    }
    return jpegSize(bytes);
}

fs::path standardized(fs::path const& path)
{
    // Works on the path's text alone, so a folder and a symbolic link to it remain two entries.
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path(); // "a/b/" and "a/b" are one folder
    }
    return normal;
}

} // namespace

bool fileExistsOnDisk(fs::path const& path)
{
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<fs::path> accountHeroResourceDirectories(ArtworkBundle const& bundle)
{
    std::vector<fs::path> candidates;
    if (bundle.resourceURL) {
        candidates.push_back(*bundle.resourceURL / accountHeroResourceBundleName);
    }
    candidates.push_back(bundle.bundleURL / accountHeroResourceBundleName);
    candidates.push_back(bundle.bundleURL / "Contents" / "MacOS" / accountHeroResourceBundleName);

    std::vector<fs::path> kept;
    std::vector<fs::path> seen;
    for (auto const& candidate : candidates) {
        // The key serves only for comparison; the candidate is kept as spelled, at its first
        // position. When resourceURL equals bundleURL, three candidates become two.
        auto const key = standardized(candidate);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
            kept.push_back(candidate);
        }
    }
    return kept;
}

std::optional<fs::path> accountHeroImageURL(ArtworkBundle const& bundle, FileExistsCheck const& fileExists)
{
    // Calling an empty function would throw. A path found here is returned without consulting
    // fileExists.
    if (bundle.urlForResource) {
        for (auto const extension : extensions) {
            if (auto found = bundle.urlForResource(accountHeroResourceName, extension)) {
                return found;
            }
        }
    }
    // Folder order outranks extension order: a png in the first folder wins over a jpg in the
    // second.
    for (auto const& folder : accountHeroResourceDirectories(bundle)) {
        for (auto const extension : extensions) {
            auto const fileName = std::string(accountHeroResourceName) + "." + std::string(extension);
            for (auto const& path : { folder / fileName, folder / "Contents" / "Resources" / fileName }) {
                if (fileExists(path)) {
                    return path;
                }
            }
        }
    }
    return std::nullopt;
}

AccountHeroArtwork accountHeroPlaceholder(double width, double height)
{
    return { AccountHeroArtwork::Kind::placeholder, std::nullopt, width, height };
}

AccountHeroArtwork accountHeroImage(ArtworkBundle const& bundle, FileExistsCheck const& fileExists)
{
    auto const file = accountHeroImageURL(bundle, fileExists);
    if (!file) {
        return accountHeroPlaceholder(accountHeroPlaceholderWidth, accountHeroPlaceholderHeight);
    }
    auto const size = pictureSize(*file);
    // A header can parse and still declare a zero side.
    if (!size || size->width == 0 || size->height == 0) {
        return accountHeroPlaceholder(accountHeroPlaceholderWidth, accountHeroPlaceholderHeight);
    }
    return { AccountHeroArtwork::Kind::artwork, *file, static_cast<double>(size->width),
        static_cast<double>(size->height) };
}

} // namespace lumora
