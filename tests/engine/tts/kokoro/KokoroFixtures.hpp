#pragma once

#include "platform/crypto/Sha256.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

inline std::string kokoroFileBytes(std::filesystem::path const& at)
{
    std::ifstream in(at, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The 54 real voice packs that scripts/bootstrap fetched into the download cache, each checked again against its
// row of scripts/model-weights.lock before a test reads it.
class KokoroVoices {
public:
    static KokoroVoices const& shared()
    {
        static KokoroVoices const voices;
        return voices;
    }

    // Voice names in the lock's order.
    std::vector<std::string> const& names() const { return names_; }
    std::filesystem::path file(std::string const& name) const
    {
        if (!sha256_.contains(name))
            throw std::invalid_argument("no real voice pack named " + name);
        return folder_ / (name + ".bin");
    }
    std::string bytes(std::string const& name) const { return kokoroFileBytes(file(name)); }

private:
    KokoroVoices()
        : folder_(std::filesystem::path(LUMORA_MODEL_WEIGHTS) / "kokoro-js-1.2.1")
    {
        std::ifstream lock(lumora::test::sourceTree() / "scripts/model-weights.lock");
        std::string line;
        while (std::getline(lock, line)) {
            std::istringstream fields(line);
            std::string package, version, integrity, file, sha256;
            fields >> package >> version >> integrity >> file >> sha256;
            if (package != "kokoro-js" || !file.starts_with("voices/"))
                continue;
            auto const name = file.substr(7, file.size() - 7 - 4);
            names_.push_back(name);
            sha256_[name] = sha256;
        }
        for (auto const& name : names_) {
            if (lumora::crypto::Sha256::hexDigest(kokoroFileBytes(folder_ / (name + ".bin"))) != sha256_.at(name))
                throw std::runtime_error("voice pack " + name + " does not match scripts/model-weights.lock");
        }
    }

    std::filesystem::path folder_;
    std::vector<std::string> names_;
    std::map<std::string, std::string> sha256_;
};

} // namespace velquor::test
