/*
 * Supplies tokenizer tests with model files that a Python script generates into a temporary
 * folder. The folder exists from suite setup to suite teardown, so tests may only read from it, by
 * file name, as raw bytes or as a ready tokenizer.
 */
#pragma once

#include "engine/tts/pocket/SentencePieceTokenizer.hpp"
#include "platform/files/Files.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The models that tests/engine/tts/pocket/sentencepiece_models.py writes, once per suite.
class SentencePieceModels : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<lumora::test::TemporaryFolder>("sentencepiece");
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/sentencepiece_models.py";
        std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_->path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }

    static void TearDownTestSuite() { folder_.reset(); }

    static lumora::files::Bytes bytes(std::string const& name)
    {
        return lumora::files::readFile(folder_->path() / name);
    }
    static SentencePieceTokenizer tokenizer(std::string const& name) { return SentencePieceTokenizer(bytes(name)); }

private:
    // Static because suite setup runs before any fixture object exists. Derived fixtures share
    // this one pointer, which works because each suite is torn down before the next is set up.
    static inline std::unique_ptr<lumora::test::TemporaryFolder> folder_;
};

} // namespace velquor::test
