// A stand-in for the Whisper runtime executable that the recogniser tests launch: it speaks the one-shot form (a WAV
// on standard input, the text on standard output, an exit status) and the long-running "--serve" framing, answers
// with a text derived from the WAV it received, and follows a script read from its "--model" file, one directive a
// line:
//   record PATH               append "launch PID ARGS" (tab-separated) and "request PID LANGUAGE" lines to PATH
//   refuse OPTION             when OPTION is on the command line: "unsupported argument" on standard error, exit 2
//   exit-at-launch STATUS [MESSAGE]   print the message as a runtime message and exit at once
//   requests N                serve N requests, then exit
//   hang-before-read          never read standard input, never exit
//   hang-after-read           read the request (one-shot: all input), then never answer nor exit
//   hang-once PATH            as hang-after-read for the first request of all launches: the one that makes PATH
//   ignore-sigterm            ignore SIGTERM (already when the launch is recorded)
//   load-ms N                 sleep N ms after the launch, as a runtime loading a large model, then follow the rest
//   reply-length N            answer a frame header of N bytes and exit
//   truncate-reply            answer a header and only part of the text, then exit
//   reply-text TEXT           answer TEXT instead of the derived text
//   reply-hex HEX             answer these bytes (none for an empty reply)
//   detect CODE               report the language as "auto-detected language: CODE" instead of the asked one
//   message TEXT              print "lumora-whisper: TEXT" with each answer
//   stderr-flood N            print N bytes of noise on standard error before each answer
//   exit-status N             one-shot: exit with N after answering
//   stdout-flood N            one-shot: print N bytes of words before the answer
//   exit-after-ms N           sleep N ms without reading, then exit 0
//   annotate                  wrap the answer in annotations: "[Musique] ... ♪"
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/FakeWhisperRuntimeReply.hpp"

namespace {

struct Script {
    std::optional<std::string> record;
    std::vector<std::string> refused;
    std::optional<int> exitAtLaunch;
    std::string launchMessage;
    std::optional<long> requests;
    bool hangBeforeRead = false;
    bool hangAfterRead = false;
    std::optional<std::string> hangOnce;
    bool ignoreSigterm = false;
    int loadMs = 0;
    std::optional<std::uint32_t> replyLength;
    bool truncateReply = false;
    std::optional<std::string> reply;
    std::optional<std::string> detect;
    std::optional<std::string> message;
    std::size_t stderrFlood = 0;
    int exitStatus = 0;
    std::size_t stdoutFlood = 0;
    std::optional<int> exitAfterMs;
    bool annotate = false;
};

std::string restOf(std::istringstream& line)
{
    std::string rest;
    std::getline(line, rest);
    if (!rest.empty() && rest.front() == ' ') {
        rest.erase(0, 1);
    }
    return rest;
}

std::string fromHex(std::string const& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Script readScript(std::string const& path)
{
    Script script;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        std::istringstream line(text);
        std::string word;
        line >> word;
        if (word == "record") {
            script.record = restOf(line);
        } else if (word == "refuse") {
            script.refused.push_back(restOf(line));
        } else if (word == "exit-at-launch") {
            int status = 0;
            line >> status;
            script.exitAtLaunch = status;
            script.launchMessage = restOf(line);
        } else if (word == "requests") {
            long count = 0;
            line >> count;
            script.requests = count;
        } else if (word == "hang-before-read") {
            script.hangBeforeRead = true;
        } else if (word == "hang-after-read") {
            script.hangAfterRead = true;
        } else if (word == "hang-once") {
            script.hangOnce = restOf(line);
        } else if (word == "ignore-sigterm") {
            script.ignoreSigterm = true;
        } else if (word == "load-ms") {
            line >> script.loadMs;
        } else if (word == "reply-length") {
            std::uint32_t length = 0;
            line >> length;
            script.replyLength = length;
        } else if (word == "truncate-reply") {
            script.truncateReply = true;
        } else if (word == "reply-text") {
            script.reply = restOf(line);
        } else if (word == "reply-hex") {
            script.reply = fromHex(restOf(line));
        } else if (word == "detect") {
            script.detect = restOf(line);
        } else if (word == "message") {
            script.message = restOf(line);
        } else if (word == "stderr-flood") {
            line >> script.stderrFlood;
        } else if (word == "exit-status") {
            line >> script.exitStatus;
        } else if (word == "stdout-flood") {
            line >> script.stdoutFlood;
        } else if (word == "exit-after-ms") {
            int ms = 0;
            line >> ms;
            script.exitAfterMs = ms;
        } else if (word == "annotate") {
            script.annotate = true;
        }
    }
    return script;
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            std::_Exit(5);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// False at the end of input before the first byte; exits on an end in the middle.
bool readExactly(std::string& into, std::size_t count)
{
    into.assign(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        auto const n = ::read(0, into.data() + got, count - got);
        if (n <= 0) {
            if (got == 0 && n == 0) {
                return false;
            }
            std::_Exit(6);
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string readToEnd()
{
    std::string all;
    char chunk[65536];
    for (;;) {
        auto const n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            return all;
        }
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

// Whether this request is the first of all to read `path`'s absence: it makes the file.
bool firstToHang(Script const& script)
{
    if (!script.hangOnce) {
        return false;
    }
    auto const made = ::open(script.hangOnce->c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (made < 0) {
        return false;
    }
    ::close(made);
    return true;
}

[[noreturn]] void hang()
{
    for (;;) {
        ::pause();
    }
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

std::string derivedAnswer(std::string_view wav)
{
    bool const wellFormed = wav.size() >= 44 && wav.substr(0, 4) == "RIFF" && wav.substr(8, 8) == "WAVEfmt "
        && wav.substr(36, 4) == "data" && littleEndian(wav, 4) == wav.size() - 8
        && littleEndian(wav, 40) == wav.size() - 44 && littleEndian(wav, 24) == 16000;
    if (!wellFormed) {
        return "bad wav";
    }
    auto const samples = wav.substr(44);
    return lumora::test::fakeWhisperReply(
        std::span(reinterpret_cast<std::uint8_t const*>(samples.data()), samples.size()));
}

std::string answerFor(Script const& script, std::string_view wav)
{
    if (script.reply) {
        return *script.reply;
    }
    auto const answer = derivedAnswer(wav);
    return script.annotate ? "[Musique] " + answer + " \u266A" : answer;
}

void record(Script const& script, std::string const& line)
{
    if (script.record) {
        std::ofstream(*script.record, std::ios::app) << line << "\n";
    }
}

// The lines of standard error that come with an answer, before it.
void reportOnError(Script const& script, std::string const& language)
{
    if (script.stderrFlood > 0) {
        std::string noise;
        while (noise.size() < script.stderrFlood) {
            noise += "whisper_model_load: noise noise noise noise noise noise noise noise\n";
        }
        noise.resize(script.stderrFlood - 1);
        writeAll(2, noise + "\n");
    }
    if (script.detect) {
        writeAll(2, "whisper_full_with_state: auto-detected language: " + *script.detect + " (p = 0.97)\n");
    } else if (language != "auto") {
        writeAll(2, "lumora-whisper-language: " + language + "\n");
    }
    if (script.message) {
        writeAll(2, "lumora-whisper: " + *script.message + "\n");
    }
}

std::string frameOf(std::string const& text)
{
    std::string frame(4, '\0');
    auto const length = static_cast<std::uint32_t>(text.size());
    for (std::size_t i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return frame + text;
}

int serve(Script const& script)
{
    for (long served = 0; !script.requests || served < *script.requests; ++served) {
        std::string languageLength, language, wavLength, wav;
        if (!readExactly(languageLength, 1)) {
            return 0;
        }
        readExactly(language, static_cast<unsigned char>(languageLength[0]));
        readExactly(wavLength, 4);
        readExactly(wav, littleEndian(wavLength, 0));
        record(script, "request\t" + std::to_string(::getpid()) + "\t" + language);
        if (script.hangAfterRead || firstToHang(script)) {
            hang();
        }
        reportOnError(script, language);
        auto const text = answerFor(script, wav);
        if (script.replyLength) {
            std::string header(4, '\0');
            for (std::size_t i = 0; i < 4; ++i) {
                header[i] = static_cast<char>((*script.replyLength >> (8 * i)) & 0xFF);
            }
            writeAll(1, header);
            return 0;
        }
        if (script.truncateReply) {
            writeAll(1, frameOf(text).substr(0, 7));
            return 0;
        }
        writeAll(1, frameOf(text));
    }
    return 0;
}

int oneShot(Script const& script, std::string const& language)
{
    auto const wav = readToEnd();
    record(script, "request\t" + std::to_string(::getpid()) + "\t" + language);
    if (script.hangAfterRead || firstToHang(script)) {
        hang();
    }
    reportOnError(script, language);
    if (script.stdoutFlood > 0) {
        std::string words;
        while (words.size() < script.stdoutFlood) {
            words += "bla ";
        }
        words.resize(script.stdoutFlood);
        writeAll(1, words);
    }
    writeAll(1, script.reply ? *script.reply : answerFor(script, wav) + "\n");
    return script.exitStatus;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    std::string model, language;
    bool serving = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--model" && i + 1 < arguments.size()) {
            model = arguments[i + 1];
        } else if (arguments[i] == "--language" && i + 1 < arguments.size()) {
            language = arguments[i + 1];
        } else if (arguments[i] == "--serve") {
            serving = true;
        }
    }
    auto const script = readScript(model);
    if (script.ignoreSigterm) {
        std::signal(SIGTERM, SIG_IGN);
    }
    std::string launch = "launch\t" + std::to_string(::getpid());
    for (auto const& argument : arguments) {
        launch += "\t" + argument;
    }
    record(script, launch);
    if (script.loadMs > 0) {
        ::usleep(static_cast<useconds_t>(script.loadMs) * 1000);
    }
    for (auto const& option : script.refused) {
        for (auto const& argument : arguments) {
            if (argument == option) {
                writeAll(2, "lumora-whisper: unsupported argument " + option + "\n");
                return 2;
            }
        }
    }
    if (script.exitAtLaunch) {
        if (!script.launchMessage.empty()) {
            writeAll(2, "lumora-whisper: " + script.launchMessage + "\n");
        }
        return *script.exitAtLaunch;
    }
    if (script.hangBeforeRead) {
        hang();
    }
    if (script.exitAfterMs) {
        ::usleep(static_cast<useconds_t>(*script.exitAfterMs) * 1000);
        return 0;
    }
    return serving ? serve(script) : oneShot(script, language);
}
