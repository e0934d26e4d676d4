/*
 * Loads a unigram and bigram language model from an ARPA text file and scores a word after an
 * optional previous one. ARPALineReader yields trimmed lines of bounded length, `load` tracks the
 * current section, and `readEntry` scales the numbers by log10ToNat and stores them. Scoring looks
 * for the pair first and otherwise backs off to the unigrams. Both loading and the setters keep
 * `longestWordBytes_` in step with the stored words.
 */
#include "engine/vocabulary/ARPALanguageModel.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/vocabulary/detail/Utf8Writing.hpp"
#include "platform/text/ScalarProperties.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <memory>
#include <vector>

namespace velquor {

ARPAError::ARPAError(Kind kind, std::string description, std::string path)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , path_(std::move(path))
{
}

ARPAError ARPAError::cannotOpen(std::string path)
{
    // Built before `path` is moved into the error.
    auto description = "Cannot open ARPA file: " + path;
    return { Kind::cannotOpen, std::move(description), std::move(path) };
}

namespace {

AppLogger const& arpaLogger()
{
    static AppLogger const logger("ARPALanguageModel");
    return logger;
}

// Whole-field numbers in the C locale's syntax, whatever locale the process has set.
std::optional<float> arpaNumber(std::string_view field)
{
    // Created on the first call and kept for the life of the process.
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (field.empty() || cLocale == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    // strtof_l needs a terminating zero, which a view doesn't promise. The array starts zeroed and
    // takes fields of up to 63 bytes, so at least one zero remains; longer fields go through a
    // string.
    std::array<char, 64> small {};
    std::string large;
    char const* text = nullptr;
    if (field.size() < small.size()) {
        field.copy(small.data(), field.size());
        text = small.data();
    } else {
        large = field;
        text = large.c_str();
    }
    char* end = nullptr;
    float const value = strtof_l(text, &end, cLocale);
    // The number must fill the field: "1.5x" stops after three characters and is rejected.
    // strtof_l skips leading blanks by itself, so they're tested separately.
    if (end != text + field.size() || field.front() == ' ' || field.front() == '\t') {
        return std::nullopt;
    }
    return value;
}

// Lines of an ARPA file read in chunks: besides the model only one chunk and the unfinished line are held. Closing
// the file when the reader goes away ignores a failure to close.
class ARPALineReader {
public:
    static std::unique_ptr<ARPALineReader> open(std::filesystem::path const& path)
    {
        // Opening may succeed on something that can't be read, such as a folder on POSIX systems;
        // that shows up later through `failed`.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<ARPALineReader>(new ARPALineReader(file));
    }

    ~ARPALineReader() { static_cast<void>(std::fclose(fileHandle_)); }
    ARPALineReader(ARPALineReader const&) = delete;
    ARPALineReader& operator=(ARPALineReader const&) = delete;

    // The next trimmed line, or none at the end of the file. An unfinished line past the limit is dropped up to its
    // line feed and given as the prefix `overlong` is set for. Throws ARPAError through `fail` on a read error.
    std::optional<std::string> nextLine(bool& overlong)
    {
        overlong = false;
        while (true) {
            // The search resumes at `scanned_`, so a line spread over several chunks isn't
            // searched from its start again.
            if (auto const feed = buffer_.find('\n', scanned_); feed != std::string::npos) {
                // The length is tested here too, because a line feed can arrive in the same chunk
                // that takes the line past the limit.
                overlong = dropping_ || feed > ARPALanguageModel::maximumLineBytes;
                std::string line = dropping_ ? std::move(droppedPrefix_)
                    : overlong               ? buffer_.substr(0, 64)
                                             : buffer_.substr(0, feed);
                dropping_ = false;
                buffer_.erase(0, feed + 1);
                scanned_ = 0;
                return decodedAndTrimmed(line);
            }
            scanned_ = buffer_.size();
            // No line feed within the limit: the first 64 bytes are kept once for the warning and
            // the rest is thrown away chunk by chunk, which keeps the buffer from growing beyond
            // the limit plus one chunk.
            if (buffer_.size() > ARPALanguageModel::maximumLineBytes) {
                if (!dropping_) {
                    droppedPrefix_ = buffer_.substr(0, 64);
                    dropping_ = true;
                }
                buffer_.clear();
                scanned_ = 0;
            }
            // A last line without a line feed is still given. Clearing the buffer and `dropping_`
            // makes the following call return none.
            if (eof_) {
                if (buffer_.empty() && !dropping_) {
                    return std::nullopt;
                }
                std::string line = dropping_ ? std::move(droppedPrefix_) : std::move(buffer_);
                overlong = dropping_;
                dropping_ = false;
                buffer_.clear();
                return decodedAndTrimmed(line);
            }
            readChunk();
        }
    }

    // After a read error `nextLine` ends as it does at the end of the file, so the caller must ask
    // here once the lines run out.
    bool failed() const { return failed_; }

private:
    explicit ARPALineReader(std::FILE* file)
        : fileHandle_(file)
    {
    }

    void readChunk()
    {
        std::array<char, chunkSize> chunk {};
        auto const count = std::fread(chunk.data(), 1, chunk.size(), fileHandle_);
        // Fewer bytes than asked for are still used; reading stops at the first call that gives
        // none.
        if (count == 0) {
            eof_ = true;
            failed_ = std::ferror(fileHandle_) != 0;
            return;
        }
        buffer_.append(chunk.data(), count);
    }

    static bool trimmable(char32_t scalar)
    {
        // Covers the carriage return too, so lines ending in CR LF come out the same as those
        // ending in LF.
        return scalar == U'\t' || (scalar >= U'\n' && scalar <= U'\r') || scalar == U'\u0085'
            || lumora::text::isWhiteSpaceScalar(scalar);
    }

    static std::string encode(std::vector<char32_t> const& scalars, std::size_t from, std::size_t to)
    {
        std::string text;
        for (auto i = from; i < to; ++i) {
            detail::appendUtf8(text, scalars[i]);
        }
        return text;
    }

    static std::string decodedAndTrimmed(std::string const& line)
    {
        bool ascii = true;
        for (auto const c : line) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        }
        // In an ASCII line each byte is one scalar, so it can be trimmed in place without
        // decoding.
        if (ascii) {
            std::size_t begin = 0;
            std::size_t end = line.size();
            while (begin < end && trimmable(static_cast<unsigned char>(line[begin]))) {
                ++begin;
            }
            while (end > begin && trimmable(static_cast<unsigned char>(line[end - 1]))) {
                --end;
            }
            return line.substr(begin, end - begin);
        }
        // Ill-formed sequences become U+FFFD here.
        auto const scalars = lumora::text::unicodeScalars(line);
        std::size_t begin = 0;
        std::size_t end = scalars.size();
        while (begin < end && trimmable(scalars[begin])) {
            ++begin;
        }
        while (end > begin && trimmable(scalars[end - 1])) {
            --end;
        }
        // Encoded from the scalars, so the result is well-formed even where the line wasn't.
        return encode(scalars, begin, end);
    }

    static constexpr std::size_t chunkSize = 65536;

    std::FILE* fileHandle_;
    std::string buffer_;
    std::size_t scanned_ = 0; // bytes of buffer_ known to hold no line feed
    bool eof_ = false;
    bool failed_ = false;
    // The current line has passed the limit, and its bytes are discarded until its line feed or
    // the end of the file.
    bool dropping_ = false;
    std::string droppedPrefix_;
};

// Fields separated by runs of tabs or spaces.
std::vector<std::string_view> arpaFields(std::string_view line)
{
    // The fields are views into `line`, which must outlive them.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        auto const start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        auto const end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

void warnMalformed(std::string_view line)
{
    arpaLogger().warning("Skipping malformed ARPA line: " + std::string(line));
}

} // namespace

// Stores one entry line according to its section. In "\1-grams:", "-1.5 the -0.3" gives "the" the
// log-probability -1.5 and the backoff -0.3, both times log10ToNat. A first field that isn't a
// number gets a warning; a line in another section or with too few fields is passed over silently.
void ARPALanguageModel::readEntry(std::string_view section, std::string_view line)
{
    auto const fields = arpaFields(line);
    auto const logProb = fields.empty() ? std::nullopt : arpaNumber(fields[0]);
    if (!logProb) {
        warnMalformed(line);
        return;
    }
    auto const backoffAt = [&](std::size_t index) {
        // The backoff is optional: a missing or unreadable one counts as 0, which leaves scores
        // unchanged.
        return fields.size() > index ? arpaNumber(fields[index]).value_or(0.0F) * log10ToNat : 0.0F;
    };
    Entry const entry(*logProb * log10ToNat, 0.0F);
    if (section == "\\1-grams:" && fields.size() >= 2) {
        // A repeated word replaces its earlier entry.
        unigrams_.insert_or_assign(std::string(fields[1]), Entry(entry.logProb(), backoffAt(2)));
        longestWordBytes_ = std::max(longestWordBytes_, fields[1].size());
    } else if (section == "\\2-grams:" && fields.size() >= 3) {
        // Looked up by view first, so a string for the first word is built only when that word is
        // new.
        auto inner = bigrams_.find(fields[1]);
        if (inner == bigrams_.end()) {
            inner = bigrams_.emplace(std::string(fields[1]), WordMap<Entry> {}).first;
        }
        inner->second.insert_or_assign(std::string(fields[2]), Entry(entry.logProb(), backoffAt(3)));
        longestWordBytes_ = std::max({ longestWordBytes_, fields[1].size(), fields[2].size() });
    }
}

ARPALanguageModel ARPALanguageModel::load(std::filesystem::path const& path)
{
    auto reader = ARPALineReader::open(path);
    if (!reader) {
        throw ARPAError::cannotOpen(path.string());
    }
    ARPALanguageModel model;
    // Empty until the first section header, so entries before it match no section and aren't
    // stored.
    std::string section;
    bool overlong = false;
    while (auto const line = reader->nextLine(overlong)) {
        if (overlong) {
            warnMalformed(*line + "...");
            continue;
        }
        // Tested before the general backslash case, so the data header doesn't become the section.
        if (line->empty() || line->starts_with("\\data\\")) {
            continue;
        }
        // Whatever follows the end marker isn't read.
        if (*line == "\\end\\") {
            break;
        }
        if (line->starts_with('\\')) {
            // Any other header is taken as it stands. After "\3-grams:" the entries match neither
            // section in `readEntry`, so higher orders are left out of the model.
            section = *line;
            continue;
        }
        // The declared counts aren't compared with the entries read.
        if (line->starts_with("ngram ")) {
            continue;
        }
        model.readEntry(section, *line);
    }
    // Without this check a read error midway would pass for the end of the file and return a
    // partial model. It's reported with the same kind as a file that can't be opened.
    if (reader->failed()) {
        throw ARPAError::cannotOpen(path.string());
    }
    return model;
}

void ARPALanguageModel::setUnigrams(WordMap<Entry> unigrams)
{
    unigrams_ = std::move(unigrams);
    // Measured again over both maps, because the longest word may have been in the replaced one or
    // may still be in the other.
    measureLongestWord();
}

void ARPALanguageModel::setBigrams(WordMap<WordMap<Entry>> bigrams)
{
    bigrams_ = std::move(bigrams);
    measureLongestWord();
}

void ARPALanguageModel::measureLongestWord()
{
    // Starts from 0 so that the length can shrink as well as grow.
    longestWordBytes_ = 0;
    for (auto const& [word, entry] : unigrams_) {
        longestWordBytes_ = std::max(longestWordBytes_, word.size());
    }
    for (auto const& [first, seconds] : bigrams_) {
        longestWordBytes_ = std::max(longestWordBytes_, first.size());
        for (auto const& [second, entry] : seconds) {
            longestWordBytes_ = std::max(longestWordBytes_, second.size());
        }
    }
}

// A stored pair's log-probability is the whole score. Otherwise the score is the previous word's
// backoff plus the word's own log-probability: with a backoff of -0.5 and a unigram of -2 it's
// -2.5. Adding works because the values are logarithms.
float ARPALanguageModel::score(std::string_view word, std::optional<std::string_view> prev) const
{
    if (prev) {
        if (auto const inner = bigrams_.find(*prev); inner != bigrams_.end()) {
            if (auto const pair = inner->second.find(word); pair != inner->second.end()) {
                return pair->second.logProb();
            }
        }
    }
    // Stays 0 without a previous word, or when that word has no unigram entry.
    float backoff = 0;
    if (prev) {
        if (auto const found = unigrams_.find(*prev); found != unigrams_.end()) {
            backoff = found->second.backoff();
        }
    }
    auto const found = unigrams_.find(word);
    // A word without a unigram entry gets `unkLogProb` in place of its own value, and the backoff
    // still applies.
    return backoff + (found != unigrams_.end() ? found->second.logProb() : unkLogProb);
}

} // namespace velquor
