#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumora::bench {

// A fresh folder under the system temporary folder, for the files one benchmark program works on; the caller
// removes it.
inline std::filesystem::path makeBenchFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

// Runs the Python script `script` as `/usr/bin/python3 <script> <into> <arguments>`, as a benchmark makes its
// models or files once before it measures; `arguments` are passed as written. Throws when the script fails.
inline void runModelScript(
    std::filesystem::path const& script, std::filesystem::path const& into, std::string const& arguments = {})
{
    auto const quoted = [](std::string const& text) {
        std::string out = "'";
        for (char const c : text) {
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out + "'";
    };
    auto command = "/usr/bin/python3 " + quoted(script.string()) + " " + quoted(into.string());
    if (!arguments.empty()) {
        command += " " + arguments;
    }
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("model script failed: " + command);
    }
}

} // namespace lumora::bench
