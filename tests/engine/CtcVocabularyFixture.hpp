#pragma once

#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "platform/coreml/GeneratedModels.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velquor::test {

// A small CTC vocabulary in the hub's layout: "<unk>", the word mark, the letters and the pieces of "velquor",
// "mirlo" and "kotlin", with the merges that build them and "qu" as an added token.
inline nlohmann::json ctcTokenizerDocument()
{
    nlohmann::json vocab = nlohmann::json::object();
    vocab["<unk>"] = 0;
    vocab["\u2581"] = 1;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        vocab[std::string(1, letter)] = 2 + (letter - 'a');
    }
    std::int64_t next = 28;
    for (auto const* piece : { "\u2581v", "el", "\u2581vel", "qu", "or", "\u2581m", "ir", "lo", "\u2581mir",
             "\u2581mirlo", "\u2581\u2581", "\u2581k", "ot", "\u2581kot", "li" }) {
        if (!vocab.contains(piece)) {
            vocab[piece] = next++;
        }
    }
    nlohmann::json merges = nlohmann::json::array({ "\u2581 v", "e l", "\u2581v el", "q u", "o r", "\u2581 m", "i r",
        "l o", "\u2581m ir", "\u2581mir lo", "\u2581 \u2581", "\u2581 k", "o t", "\u2581k ot", "l i" });
    return {
        { "version", "1.0" },
        { "added_tokens", nlohmann::json::array({ { { "id", 50 }, { "content", "qu" }, { "special", false } } }) },
        { "normalizer", nullptr },
        { "model", { { "type", "BPE" }, { "unk_token", "<unk>" }, { "vocab", vocab }, { "merges", merges } } },
    };
}

// The designed CTC ids of the words above, with the word mark.
inline std::vector<std::int64_t> velquorIds() { return { 30, 50, 32 }; } // "▁vel", "qu" (added), "or"
inline std::vector<std::int64_t> mirloIds() { return { 37 }; } // "▁mirlo"
inline std::vector<std::int64_t> kotlinIds() { return { 41, 42, 15 }; } // "▁kot", "li", "n"

// The CTC blank of this vocabulary: one past its last id.
constexpr std::int64_t ctcTestBlankId = 51;

// "vocab.json" of the same pieces: decimal id keys, the added token included.
inline nlohmann::json ctcVocabDocument()
{
    auto const tokenizer = ctcTokenizerDocument();
    nlohmann::json pieces = nlohmann::json::object();
    for (auto const& [piece, id] : tokenizer["model"]["vocab"].items()) {
        pieces[std::to_string(id.get<std::int64_t>())] = piece;
    }
    for (auto const& added : tokenizer["added_tokens"]) {
        pieces[std::to_string(added["id"].get<std::int64_t>())] = added["content"];
    }
    return pieces;
}

// The CTC repository of `repo` on the loopback hub: loadable models under both bundle names (nothing runs them
// here), "vocab.json" and "tokenizer.json".
inline void serveCtcRepository(lumora::test::LoopbackHub& hub, Repo repo = Repo::parakeetCtc110m)
{
    auto const source = lumora::test::GeneratedModels::shared().model("Dynamic");
    for (auto const* name : { "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc" }) {
        serveModelFolder(hub, repo, name, source);
    }
    hub.addFile(remotePath(repo), "vocab.json", ctcVocabDocument().dump());
    hub.addFile(remotePath(repo), "tokenizer.json", ctcTokenizerDocument().dump());
}

inline void writeTokenizer(std::filesystem::path const& folder, nlohmann::json const& document)
{
    writeFile(folder / "tokenizer.json", document.dump());
}

} // namespace velquor::test
