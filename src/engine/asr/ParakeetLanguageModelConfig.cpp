/*
 * Checks a model configuration before its names go into paths and log lines, throwing at the first
 * bad field, with the two log names tested ahead of the file names.
 */
#include "engine/asr/ParakeetLanguageModelConfig.hpp"

#include <filesystem>
#include <stdexcept>

namespace velquor {
namespace {

[[noreturn]] void reject(char const* field, std::string const& value)
{
    throw std::invalid_argument(
        std::string("ParakeetLanguageModelConfig.") + field + " is not valid: \"" + value + "\"");
}

// The name is joined to the repository folder: it must stay inside it.
bool staysInside(std::string const& name)
{
    // An empty name would join to the folder itself, and a NUL would cut the path short where it
    // is passed on as a C string.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
    std::filesystem::path const path(name);
    // Joining a folder with an absolute path yields the absolute path alone, dropping the folder.
    if (path.has_root_path()) {
        return false;
    }
    // Whole components are compared, so "a..b" passes while "models/../x" is refused.
    for (auto const& part : path) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

void ParakeetLanguageModelConfig::validate() const
{
    if (displayName.empty()) {
        reject("displayName", displayName);
    }
    if (logCategory.empty()) {
        reject("logCategory", logCategory);
    }
    std::pair<char const*, std::string const*> const files[] = {
        { "preprocessorFile", &preprocessorFile },
        { "encoderFile", &encoderFile },
        { "decoderFile", &decoderFile },
        { "vocabularyFile", &vocabularyFile },
        { "jointFile", jointFile ? &*jointFile : nullptr },
        { "fp32EncoderFile", fp32EncoderFile ? &*fp32EncoderFile : nullptr },
    };
    for (auto const& [field, name] : files) {
        // A null pointer marks an optional file that was not given, which is allowed; one given as
        // an empty string is still rejected.
        if (name != nullptr && !staysInside(*name)) {
            reject(field, *name);
        }
    }
}

} // namespace velquor
