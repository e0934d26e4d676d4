#include "engine/asr/streaming/PunctuationCommitLayer.hpp"
#include "engine/asr/streaming/StreamingAsrUtils.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace velquor {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t pause = -100; // in the feed: the speaker pauses past the quiet period

// A recogniser's growing hypothesis, one token at a time, decoded by the fixture's tokenizer; the client hands the
// layer only the part of the decoded hypothesis that is not committed yet, and reports the end of the utterance.
TEST(StreamingCommitEndToEnd, DecodedHypothesesCommitAtMarksPausesAndTheEndOfTheUtterance)
{
    auto const tokenizer = Tokenizer::load(lumora::test::sourceTree() / "tests/fixtures/streaming/vocab.json");
    lumora::ManualClock clock;
    lumora::MainExecutor main { clock };
    auto const layer = PunctuationCommitLayer::create(main, 0.5, { ".", ",", "?" }, true);
    std::vector<CommitLayerUpdate> updates;
    lumora::syncWait(main, layer->setUpdateCallback([&](CommitLayerUpdate update) { updates.push_back(update); }));

    std::vector<std::int64_t> const feed { 1, 2, 3, 4, 5, 6, 7, 8, 9, pause, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };
    std::vector<std::int64_t> hypothesis;
    std::string committed;
    for (auto const id : feed) {
        if (id == pause) {
            main.advance(600ms);
            committed = updates.back().committedText();
            continue;
        }
        hypothesis.push_back(id);
        auto const decoded = StreamingAsrUtils::decodeTokens(hypothesis, *tokenizer);
        ASSERT_TRUE(decoded.starts_with(committed)) << decoded;
        auto const update = lumora::syncWait(main, layer->processPartialText(decoded.substr(committed.size())));
        committed = update.committedText();
        // What the layer shows is the decoded hypothesis, but for the space a mark that ends it commits.
        auto shown = update.totalText();
        if (shown.size() == decoded.size() + 1 && shown.ends_with(' ')) {
            shown.pop_back();
        }
        EXPECT_EQ(shown, decoded);
        main.advance(100ms);
    }
    auto const last = lumora::syncWait(main, layer->processEOU());

    std::vector<CommitReason::Kind> reasons;
    for (auto const& update : updates) {
        if (update.lastCommitReason()) {
            reasons.push_back(update.lastCommitReason()->kind());
        }
    }
    using Kind = CommitReason::Kind;
    EXPECT_EQ(reasons,
        (std::vector<Kind> {
            Kind::punctuation, Kind::debounceTimeout, Kind::punctuation, Kind::punctuation, Kind::endOfUtterance }));
    EXPECT_EQ(last.committedText(), "The price is twelve euros. Then we left, quietly and never came back? Did we");
    EXPECT_EQ(last.committedText(), tokenizer->decode(hypothesis));
    EXPECT_EQ(last.ghostText(), "");
}

} // namespace
} // namespace velquor
