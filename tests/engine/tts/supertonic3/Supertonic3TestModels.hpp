#pragma once

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed repository of supertonic3_models.py, made once per test process.
class Supertonic3TestModels {
public:
    static Supertonic3TestModels const& shared()
    {
        static Supertonic3TestModels const models;
        return models;
    }

    std::filesystem::path repository() const { return folder_.path() / "supertonic-3"; }

    // Copies the repository into `base`/"supertonic-3", leaving out the relative paths of `leftOut`.
    std::filesystem::path install(std::filesystem::path const& base, std::set<std::string> const& leftOut = {}) const
    {
        namespace fs = std::filesystem;
        auto const target = base / "supertonic-3";
        for (auto const& entry : fs::recursive_directory_iterator(repository())) {
            auto const relative = fs::relative(entry.path(), repository()).generic_string();
            bool skipped = false;
            for (auto const& name : leftOut) {
                skipped = skipped || relative == name || relative.starts_with(name + "/");
            }
            if (skipped || !entry.is_regular_file()) {
                continue;
            }
            fs::create_directories((target / relative).parent_path());
            fs::copy_file(entry.path(), target / relative, fs::copy_options::overwrite_existing);
        }
        return target;
    }

private:
    Supertonic3TestModels()
        : folder_("supertonic3-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/supertonic3/supertonic3_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }

    lumora::test::TemporaryFolder folder_;
};

// The id the designed indexer gives a scalar: printable ASCII, then the jamo used by Korean, then combining accents.
inline int supertonic3DesignedId(char32_t scalar)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    int next = 1;
    for (auto const range : { Range { 0x20, 0x7E }, Range { 0x1100, 0x1112 }, Range { 0x1161, 0x1175 },
             Range { 0x11A8, 0x11C2 }, Range { 0x0300, 0x030F } }) {
        if (scalar >= range.first && scalar <= range.last) {
            return next + static_cast<int>(scalar - range.first);
        }
        next += static_cast<int>(range.last - range.first + 1);
    }
    return 0;
}

// The code of each whole 3072-sample frame of the designed vocoder's tones (0 for silence), found by the strongest of
// the candidate tones.
inline std::vector<int> supertonic3FrameCodes(std::vector<float> const& samples, std::size_t begin, std::size_t frames)
{
    std::vector<int> codes;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        auto const* at = samples.data() + begin + frame * 3072;
        double energy = 0;
        for (int n = 0; n < 3072; ++n) {
            energy += double(at[n]) * at[n];
        }
        if (energy < 1.0) {
            codes.push_back(0);
            continue;
        }
        // Zero crossings narrow the tone down; the strongest of the nearby candidates settles it.
        int crossings = 0;
        for (int n = 1; n < 3072; ++n) {
            crossings += (at[n - 1] < 0) != (at[n] < 0) ? 1 : 0;
        }
        auto const estimate = static_cast<int>(std::lround((crossings * 44100.0 / (2.0 * 3072.0) - 200.0) / 20.0));
        int best = 0;
        double bestPower = -1;
        for (int code = std::max(1, estimate - 3); code <= estimate + 3; ++code) {
            double const w = 2 * M_PI * (200.0 + 20.0 * code) / 44100.0;
            double re = 0;
            double im = 0;
            for (int n = 0; n < 3072; ++n) {
                re += at[n] * std::cos(w * n);
                im += at[n] * std::sin(w * n);
            }
            if (re * re + im * im > bestPower) {
                bestPower = re * re + im * im;
                best = code;
            }
        }
        codes.push_back(best);
    }
    return codes;
}

} // namespace velquor::test
