#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velquor {

// The raw value is the state's index in every table.
enum class JiebaHmmState : std::uint8_t {
    begin = 0,
    middle = 1,
    end = 2,
    single = 3,
};

namespace JiebaHmmStates {
inline constexpr JiebaHmmState allCases[]
    = { JiebaHmmState::begin, JiebaHmmState::middle, JiebaHmmState::end, JiebaHmmState::single };
std::optional<JiebaHmmState> fromRawValue(std::int64_t rawValue);
} // namespace JiebaHmmStates

// The segmenter's log-probabilities: start[state], trans[from][to], and emit[character][state].
class MandarinJiebaHmmTables {
public:
    class LoadError : public std::runtime_error {
    public:
        enum class Kind {
            truncated,
            wrongSize,
        };
        static LoadError truncated(std::string name);
        static LoadError wrongSize(std::string name, std::int64_t expected, std::int64_t actual);

        Kind kind() const { return kind_; }
        std::string const& name() const { return name_; }
        std::int64_t expected() const { return expected_; }
        std::int64_t actual() const { return actual_; }

    private:
        LoadError(Kind kind, std::string name, std::string description);

        Kind kind_;
        std::string name_;
        std::int64_t expected_ = 0;
        std::int64_t actual_ = 0;
    };

    // Keys are NFC characters, so a decomposed form of a key finds it.
    using Emissions = std::unordered_map<std::string, std::vector<double>>;

    // The emission of a character the table lacks, in every state.
    static constexpr double unknownCharLogProb = -3.14e38;

    // Throws std::invalid_argument naming the table when start is not 4 values, trans not 4 rows of 4, or an
    // emission list not 4 values.
    MandarinJiebaHmmTables(std::vector<double> start, std::vector<std::vector<double>> trans, Emissions emit);
    MandarinJiebaHmmTables(std::string_view startData, std::string_view transData, std::string_view emitData);

    // Reads "jieba_hmm_start.bin", "jieba_hmm_trans.bin" and "jieba_hmm_emit.bin" in that order; a read failure is
    // the file error, unchanged, and stops before the later files.
    static MandarinJiebaHmmTables load(std::filesystem::path const& directory);

    struct Encoded {
        std::string start;
        std::string trans;
        std::string emit;
    };
    // The three files' contents; emission records in ascending scalar order.
    Encoded encoded() const;

    std::vector<double> const& start() const { return start_; }
    std::vector<std::vector<double>> const& trans() const { return trans_; }
    Emissions const& emit() const { return emit_; }
    // The character's four emissions, or none when the table lacks it.
    std::vector<double> const* emission(std::string_view character) const;

private:
    std::vector<double> start_;
    std::vector<std::vector<double>> trans_;
    Emissions emit_;
};

class MandarinJiebaHmm {
public:
    explicit MandarinJiebaHmm(MandarinJiebaHmmTables tables)
        : tables_(std::move(tables))
    {
    }

    // The states that may stand before each state, in tie-breaking order.
    static std::vector<JiebaHmmState> const& previousStates(JiebaHmmState state);

    // The words of `text` by Viterbi decoding over its characters; they join to exactly `text`.
    std::vector<std::string> segment(std::string_view text) const;

    MandarinJiebaHmmTables const& tables() const { return tables_; }

private:
    MandarinJiebaHmmTables tables_;
};

} // namespace velquor
