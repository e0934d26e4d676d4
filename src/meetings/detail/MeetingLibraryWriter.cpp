/*
 * Serializes a meeting library as compact JSON by appending to one string. LibraryWriter places
 * the punctuation with a single flag telling whether the next member or element needs a comma, and
 * one function per record type calls it, nested as the records are. Nothing sorts or checks the
 * keys at run time: their order is the order of the calls. Absent optional members are left out,
 * not written as null. A non-finite number throws, and the text written so far is discarded.
 */
#include "meetings/detail/MeetingLibraryWriter.hpp"

#include "meetings/MeetingEncodingError.hpp"
#include "platform/text/DateFormats.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

namespace lumora::detail {
namespace {

// Writes one object's members in the order they are added, which the callers keep sorted.
class LibraryWriter {
public:
    // Keeps a reference, so the string must outlive the writer.
    explicit LibraryWriter(std::string& out)
        : out_(out)
    {
    }

    void open() { begin('{'); }
    void close() { end('}'); }
    void openList() { begin('['); }
    void closeList() { end(']'); }
    // Before each element of a list.
    void element()
    {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
    }
    // The name is copied without escaping, so it must not contain a quote, a backslash or a
    // control character. Exactly one value must follow each key.
    LibraryWriter& key(std::string_view name)
    {
        element();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        first_ = true; // the value that follows is no element of its own
        return *this;
    }

    void string(std::string_view text);
    void boolean(bool value)
    {
        out_ += value ? "true" : "false";
        first_ = false;
    }
    void integer(std::int64_t value);
    void seconds(double value);
    void uuid(UUID const& id);
    // Written without a fraction, which decodeMeetingDate would refuse.
    void date(Date date) { string(text::formatISO8601(date, false)); }

private:
    void begin(char bracket)
    {
        out_ += bracket;
        first_ = true;
    }
    // A closed object or list is itself a member of what surrounds it, so the next sibling needs a
    // comma. That is why one flag is enough at any depth: in [[],1] the inner bracket sets it to
    // true, closing sets it to false, and the 1 gets its comma.
    void end(char bracket)
    {
        out_ += bracket;
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
};

// Copies the text in runs: bytes that need no change wait between run and offset and are appended
// together at the next escape or at the end. For a"b, the quote at offset 1 flushes a, adds the
// escaped quote and sets run to 2; the last append adds b.
void LibraryWriter::string(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    auto const* data = reinterpret_cast<std::uint8_t const*>(text.data());
    // U8_NEXT works on signed offsets and takes a negative length to mean NUL-terminated text, so
    // the size must fit in 31 bits.
    std::int32_t const length = static_cast<std::int32_t>(text.size());
    std::int32_t run = 0; // start of the bytes not yet copied
    std::int32_t offset = 0;
    while (offset < length) {
        auto const byte = data[offset];
        // The fast path is plain ASCII. The slash and 0x7F take it too, as JSON does not require
        // escaping them.
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            ++offset;
            continue;
        }
        if (byte >= 0x80) {
            auto const start = offset;
            UChar32 c = 0;
            U8_NEXT(data, offset, length, c);
            // A well-formed sequence stays in the current run; U8_NEXT has already moved offset
            // past it.
            if (c >= 0) {
                continue;
            }
            // Ill-formed UTF-8 is written as U+FFFD, as the JSON dump of the other documents does.
            out_.append(text.data() + run, static_cast<std::size_t>(start - run));
            out_ += "\xEF\xBF\xBD";
            // The run restarts after the rejected bytes, so they are not copied: the bytes 61 FF
            // 62 come out as a, U+FFFD, b.
            run = offset;
            continue;
        }
        out_.append(text.data() + run, static_cast<std::size_t>(offset - run));
        switch (byte) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\b':
            out_ += "\\b";
            break;
        case '\f':
            out_ += "\\f";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default:
            // Only control bytes below 0x20 get here, so the first two digits are always 00: 0x1F
            // ends in 1f.
            out_ += "\\u00";
            out_ += hex[byte >> 4];
            out_ += hex[byte & 0xF];
        }
        // Steps over the escaped byte, which must not be copied again with the next run.
        run = ++offset;
    }
    // Adds what is left; a text without escapes is copied whole by this one append.
    out_.append(text.data() + run, static_cast<std::size_t>(length - run));
    out_ += '"';
    first_ = false;
}

void LibraryWriter::integer(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code is not read.
    std::array<char, 24> buffer {};
    auto const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out_.append(buffer.data(), end);
    first_ = false;
}

void LibraryWriter::seconds(double value)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        throw MeetingEncodingError();
    }
    std::array<char, 64> buffer {};
    // Writes digits that read back as the same double, and keeps a decimal part for whole values:
    // 12 becomes 12.0. The function belongs to the library's internal namespace, so check it when
    // the library is upgraded.
    auto const end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), end);
    first_ = false;
}

void LibraryWriter::uuid(UUID const& id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Exactly filled by 16 bytes: 32 hex digits, 4 hyphens and 2 quotes.
    std::array<char, 38> text {};
    std::size_t at = 0;
    text[at++] = '"';
    auto const& bytes = id.bytes();
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text[at++] = '-';
        }
        text[at++] = hex[bytes[index] >> 4];
        text[at++] = hex[bytes[index] & 0xF];
    }
    text[at++] = '"';
    out_.append(text.data(), at);
    first_ = false;
}

// Places the commas itself, so the callback must write exactly one value and must not call
// element(). An empty vector gives [].
template <class T, class Write>
void writeList(LibraryWriter& writer, std::vector<T> const& values, Write&& write)
{
    writer.openList();
    for (auto const& value : values) {
        writer.element();
        write(value);
    }
    writer.closeList();
}

void writeUUIDs(LibraryWriter& writer, std::vector<UUID> const& ids)
{
    writeList(writer, ids, [&](UUID const& id) { writer.uuid(id); });
}

// The order is that of the key's bytes: id comes before isLocalUser because d precedes s. A new
// member has to be inserted at its sorted place by hand, here and in the functions below.
void writeSpeaker(LibraryWriter& w, Speaker const& speaker)
{
    w.open();
    if (speaker.displayName) {
        w.key("displayName").string(*speaker.displayName);
    }
    w.key("id").uuid(speaker.id);
    w.key("isLocalUser").boolean(speaker.isLocalUser);
    w.key("label").string(speaker.label);
    w.close();
}

void writeSegment(LibraryWriter& w, TranscriptSegment const& segment)
{
    w.open();
    if (segment.confidence) {
        w.key("confidence").seconds(*segment.confidence);
    }
    w.key("endSeconds").seconds(segment.endSeconds);
    w.key("id").uuid(segment.id);
    if (segment.speakerID) {
        w.key("speakerID").uuid(*segment.speakerID);
    }
    w.key("startSeconds").seconds(segment.startSeconds);
    w.key("text").string(segment.text);
    w.close();
}

void writeDecision(LibraryWriter& w, Decision const& decision)
{
    w.open();
    if (decision.atSeconds) {
        w.key("atSeconds").seconds(*decision.atSeconds);
    }
    if (decision.decidedBySpeakerID) {
        w.key("decidedBySpeakerID").uuid(*decision.decidedBySpeakerID);
    }
    w.key("id").uuid(decision.id);
    // Written even when there are no ids, as an empty list, unlike the optional members above.
    w.key("sourceSegmentIDs");
    writeUUIDs(w, decision.sourceSegmentIDs);
    w.key("text").string(decision.text);
    w.close();
}

void writeActionItem(LibraryWriter& w, ActionItem const& item)
{
    w.open();
    if (item.assigneeSpeakerID) {
        w.key("assigneeSpeakerID").uuid(*item.assigneeSpeakerID);
    }
    if (item.dueDate) {
        w.key("dueDate").date(*item.dueDate);
    }
    w.key("id").uuid(item.id);
    w.key("isDone").boolean(item.isDone);
    w.key("sourceSegmentIDs");
    writeUUIDs(w, item.sourceSegmentIDs);
    w.key("text").string(item.text);
    w.close();
}

void writeSummary(LibraryWriter& w, Summary const& summary)
{
    w.open();
    w.key("generatedAt").date(summary.generatedAt);
    w.key("keyPoints");
    writeList(w, summary.keyPoints, [&](std::string const& point) { w.string(point); });
    w.key("origin").string(rawValue(summary.origin));
    w.key("overview").string(summary.overview);
    w.close();
}

void writeConsent(LibraryWriter& w, RecordingConsent const& consent)
{
    w.open();
    w.key("basis").string(rawValue(consent.basis));
    w.key("informedParticipantCount").integer(consent.informedParticipantCount);
    w.key("obtainedAt").date(consent.obtainedAt);
    w.key("persistentIndicatorShown").boolean(consent.persistentIndicatorShown);
    w.close();
}

void writeAudio(LibraryWriter& w, MeetingAudioRetention const& audio)
{
    w.open();
    // A retained file writes its own members; in the other states there may only be a date of
    // change. The state follows in both cases, since its key sorts after all of these.
    if (auto const* file = audio.retainedFile()) {
        if (file->byteCount) {
            w.key("byteCount").integer(*file->byteCount);
        }
        if (file->expiresAt) {
            w.key("expiresAt").date(*file->expiresAt);
        }
        w.key("fileName").string(file->fileName);
    } else {
        std::visit(
            [&]<class Case>(Case const& value) {
                // Decided at compile time for each case of the variant. A case without changedAt
                // writes nothing here, so a new case holding other data would compile and still
                // need code of its own.
                if constexpr (requires { value.changedAt; }) {
                    w.key("changedAt").date(value.changedAt);
                }
            },
            audio.value());
    }
    w.key("state").string(rawValue(audio.state()));
    w.close();
}

void writeMeeting(LibraryWriter& w, Meeting const& meeting)
{
    w.open();
    w.key("actionItems");
    writeList(w, meeting.actionItems, [&](ActionItem const& item) { writeActionItem(w, item); });
    w.key("audio");
    writeAudio(w, meeting.audio);
    w.key("consent");
    writeConsent(w, meeting.consent);
    w.key("createdAt").date(meeting.createdAt);
    w.key("decisions");
    writeList(w, meeting.decisions, [&](Decision const& decision) { writeDecision(w, decision); });
    if (meeting.endedAt) {
        w.key("endedAt").date(*meeting.endedAt);
    }
    w.key("id").uuid(meeting.id);
    if (meeting.language) {
        w.key("language").string(*meeting.language);
    }
    w.key("participants");
    writeList(w, meeting.participants, [&](Speaker const& speaker) { writeSpeaker(w, speaker); });
    w.key("segments");
    writeList(w, meeting.segments, [&](TranscriptSegment const& segment) { writeSegment(w, segment); });
    w.key("source").string(rawValue(meeting.source));
    w.key("startedAt").date(meeting.startedAt);
    // The key belongs inside the test: a key with no value after it would make the document
    // invalid.
    if (meeting.summary) {
        w.key("summary");
        writeSummary(w, *meeting.summary);
    }
    w.key("title").string(meeting.title);
    w.key("updatedAt").date(meeting.updatedAt);
    w.close();
}

void writePolicy(LibraryWriter& w, MeetingRetentionPolicy const& policy)
{
    w.open();
    // No limit is expressed by leaving the key out, which stays distinct from a written 0.
    if (policy.audioRetentionDays) {
        w.key("audioRetentionDays").integer(*policy.audioRetentionDays);
    }
    w.key("keepAudio").boolean(policy.keepAudio);
    if (policy.transcriptRetentionDays) {
        w.key("transcriptRetentionDays").integer(*policy.transcriptRetentionDays);
    }
    w.close();
}

} // namespace

std::string writeMeetingLibrary(MeetingLibraryPayload const& payload)
{
    std::string out;
    // Counted first to reserve the string in one go: 1000 segments reserve 4096 + 256000 = 260096
    // bytes. Too low an estimate costs a reallocation, not correctness.
    std::size_t segments = 0;
    if (payload.meetings) {
        for (auto const& meeting : *payload.meetings) {
            segments += meeting.segments.size();
        }
    }
    out.reserve(4096 + segments * 256); // a segment takes about 200 bytes
    LibraryWriter w(out);
    w.open();
    // Absent meetings omit the key, while an empty list is written as [], so the two remain
    // distinguishable.
    if (payload.meetings) {
        w.key("meetings");
        writeList(w, *payload.meetings, [&](Meeting const& meeting) { writeMeeting(w, meeting); });
    }
    if (payload.retentionPolicy) {
        w.key("retentionPolicy");
        writePolicy(w, *payload.retentionPolicy);
    }
    w.key("version").integer(payload.version);
    w.close();
    return out;
}

} // namespace lumora::detail
