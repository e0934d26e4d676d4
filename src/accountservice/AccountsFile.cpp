/*
 * Loads and saves one JSON document, leaving the judgement of its content to the caller's accept
 * function.
 */
#include "accountservice/AccountsFile.hpp"

#include "platform/files/DamagedFile.hpp"
#include "platform/files/Files.hpp"

namespace lumora::accountservice {
namespace fs = std::filesystem;

AccountsFile::AccountsFile(fs::path path, Clock const& clock)
    : path_(std::move(path))
    , clock_(clock)
{
}

AccountsFile::Loaded AccountsFile::load(std::function<void(nlohmann::json const&)> const& accept) const
{
    auto const bytes = files::readFileIfPresent(path_);
    if (!bytes) {
        return {};
    }
    // Parsing without exceptions marks bad JSON as discarded, so it takes the same path as a
    // non-object such as "[]" or a document that accept refuses.
    auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_discarded() && document.is_object()) {
        try {
            accept(document);
            return { std::move(document), std::nullopt };
        } catch (std::exception const&) {
            // damaged: set aside below
        }
    }
    return { std::nullopt, files::setAsideDamaged(path_, clock_.now()) };
}

void AccountsFile::save(nlohmann::json const& document) const
{
    // The folder comes first, so that a first save has somewhere to write.
    files::createDirectories(path_.parent_path(), files::FileProtection::complete);
    files::atomicWrite(path_, document.dump(2) + "\n", files::FileProtection::complete);
}

} // namespace lumora::accountservice
