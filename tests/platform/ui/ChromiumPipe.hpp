#pragma once

// Drives headless Chromium over its DevTools pipe (file descriptors 3 and 4, NUL-separated JSON messages), so a
// test can click and type in a real page without a WebSocket client.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora::ui::testing {

inline std::optional<std::string> findChromium()
{
    for (char const* p : { "/usr/bin/chromium", "/usr/bin/chromium-browser" }) {
        if (::access(p, X_OK) == 0)
            return p;
    }
    return std::nullopt;
}

class ChromiumPipe {
public:
    ChromiumPipe(std::string const& binary, std::string const& profileDir, std::string const& url)
    {
        int toChrome[2], fromChrome[2];
        if (::pipe(toChrome) != 0 || ::pipe(fromChrome) != 0)
            throw std::runtime_error("pipe");
        // Everything the child needs is made before the fork: the test's other threads may hold the allocator's
        // lock at that moment, and a child that allocates would then wait for it forever, never starting the browser.
        std::string const dataDir = "--user-data-dir=" + profileDir;
        std::vector<char const*> const args = { binary.c_str(), "--headless", "--no-sandbox", "--disable-gpu",
            "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--remote-debugging-pipe", dataDir.c_str(), url.c_str(), nullptr };
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChrome[0], 3);
            ::dup2(fromChrome[1], 4);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            for (int fd = 5; fd < 1024; ++fd)
                ::close(fd);
            ::execv(binary.c_str(), const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        ::close(toChrome[0]);
        ::close(fromChrome[1]);
        out_ = toChrome[1];
        in_ = fromChrome[0];
    }

    ~ChromiumPipe()
    {
        ::close(out_);
        ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Sends one command and waits for its answer; throws on an error answer or after `timeout`. A page's own wait
    // (ten seconds of its timers) can take far longer on a loaded machine, hence the margin.
    nlohmann::json call(std::string const& method, nlohmann::json params = nlohmann::json::object(),
        std::string const& session = {}, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        nlohmann::json message { { "id", ++lastId_ }, { "method", method }, { "params", std::move(params) } };
        if (!session.empty())
            message["sessionId"] = session;
        std::string text = message.dump();
        text.push_back('\0');
        if (::write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write");
        auto deadline = std::chrono::steady_clock::now() + timeout;
        auto const sent = text.substr(0, std::min<std::size_t>(text.size() - 1, 300)); // named if it goes unanswered
        for (;;) {
            auto reply = next(deadline, sent);
            if (!reply.contains("id")) {
                events_.push_back(std::move(reply));
                continue;
            }
            if (reply.value("id", -1) != lastId_)
                continue; // other answers
            if (reply.contains("error"))
                throw std::runtime_error(method + ": " + reply["error"].dump());
            return reply["result"];
        }
    }

    // The events the browser sent so far, while commands were waiting for their answers.
    std::vector<nlohmann::json> const& events() const { return events_; }

private:
    nlohmann::json next(std::chrono::steady_clock::time_point deadline, std::string const& waitingFor)
    {
        for (;;) {
            auto end = buffer_.find('\0');
            if (end != std::string::npos) {
                auto message = nlohmann::json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return message;
            }
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("no answer from the browser to " + waitingFor);
            pollfd p { in_, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            auto n = ::read(in_, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("browser closed its pipe");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    std::string buffer_;
    std::vector<nlohmann::json> events_;
};

// One page in a fresh headless browser: scripts evaluated in it, conditions awaited in it, real key events.
class BrowserPage {
public:
    BrowserPage(std::string const& binary, std::string const& profileDir, std::string const& url)
        : owned_(std::make_unique<ChromiumPipe>(binary, profileDir, "about:blank"))
        , browser_(*owned_)
    {
        auto targets = browser_.call("Target.getTargets");
        for (auto const& t : targets["targetInfos"]) {
            if (t["type"] == "page")
                targetId_ = t["targetId"];
        }
        if (targetId_.empty())
            throw std::runtime_error("no page in the browser");
        attach(url);
    }

    // Another tab of `sibling`'s browser, opened at `url`; `sibling` must outlive it. Both tabs keep their focus as
    // windows of their own would, so each types into its own focused field.
    BrowserPage(BrowserPage& sibling, std::string const& url)
        : browser_(sibling.browser_)
    {
        targetId_ = browser_.call("Target.createTarget", { { "url", "about:blank" } })["targetId"];
        attach(url);
        sibling.emulateFocus();
    }

    nlohmann::json evaluate(std::string const& script)
    {
        auto r = browser_.call("Runtime.evaluate",
            { { "expression", script }, { "awaitPromise", true }, { "returnByValue", true } }, session_);
        return r["result"].value("value", nlohmann::json());
    }

    // Waits in the page until `condition` holds, for at most `limit` (of wall time, not a count of timer turns: a
    // loaded machine stretches each turn); whether it did.
    bool waitFor(std::string const& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::string script = "(async () => { const start = performance.now(); do { try { if (" + condition
            + ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); }"
              " while (performance.now() - start < "
            + std::to_string(limit.count()) + "); return false; })()";
        for (int attempt = 0; attempt < 20; ++attempt) {
            try {
                return evaluate(script) == true;
            } catch (std::runtime_error const&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the page was still loading
            }
        }
        return evaluate(script) == true;
    }

    // Waits until the page script runs; the names of the nodes it shows are known then (lumora below).
    bool ready() { return waitFor("document.body.dataset.ready === 'true' && lumora.learn()"); }

    // A printable character as a person types it: key down (which inserts it), key up.
    void typeCharacter(std::string const& character)
    {
        browser_.call(
            "Input.dispatchKeyEvent", { { "type", "keyDown" }, { "key", character }, { "text", character } }, session_);
        browser_.call("Input.dispatchKeyEvent", { { "type", "keyUp" }, { "key", character } }, session_);
    }
    // One character (a whole UTF-8 sequence, never a byte of one) at a time, as a person types.
    void type(std::string const& text)
    {
        for (std::size_t at = 0; at < text.size();) {
            auto const lead = static_cast<unsigned char>(text[at]);
            std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : 4;
            typeCharacter(text.substr(at, length));
            at += length;
        }
    }

    // Waits until what was done on a served page has reached the application and the page shows the answer: a
    // person looks at the result before acting again. The whole fragment is asked for through the application's
    // loop, after the inputs it has taken, so its version holds their effects (and a resize the page reported).
    bool settle()
    {
        if (evaluate("typeof outbox === 'undefined'") == true)
            return true; // not a served page
        if (!waitFor("outbox.length === 0 && !sending"))
            return false;
        auto const version
            = evaluate("fetch('/fragment' + q).then(r => r.ok ? Number(r.headers.get('X-Version')) : -1)");
        if (!version.is_number() || version.get<double>() < 0)
            return false;
        return waitFor("shown >= " + version.dump());
    }

    // A press and release of the left button at the centre of the first element `selector` finds, once the page
    // has settled and the element stands still: a person aims at a control after it has moved into place, not while
    // a transition carries it. A control that keeps moving (a pulse) is aimed at after a second, however slowly the
    // page's timers run.
    void clickAt(std::string const& selector)
    {
        clickOn("lumora.node(" + nlohmann::json(selector).dump() + ")", selector);
    }
    // The same for the element a script expression finds (`what` names it in errors).
    void clickOn(std::string const& find, std::string const& what)
    {
        settle();
        pressAt(stillCentreOf(find, what));
    }
    // Where the centre of the element a script expression finds stands once it stands still, as [x, y].
    nlohmann::json stillCentreOf(std::string const& find, std::string const& what)
    {
        auto centre = evaluate("(async () => {"
                               "  const at = () => { const e = "
            + find
            + "; if (!e) return null;"
              "    const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; };"
              "  let last = at();"
              "  const start = performance.now();"
              "  for (let still = 0; last && still < 3 && performance.now() - start < 1000;) {"
              "    await new Promise(r => setTimeout(r, 20));"
              "    const now = at();"
              "    still = now && now[0] === last[0] && now[1] === last[1] ? still + 1 : 0;"
              "    last = now;"
              "  }"
              "  return last; })()");
        if (!centre.is_array() || centre.size() != 2)
            throw std::runtime_error("nothing to click at " + what);
        return centre;
    }
    // The pointer moved to `centre` ([x, y]) and the left button pressed and released there, at once: without
    // waiting for the page to settle, so it works while the application is busy.
    void pressAt(nlohmann::json const& centre)
    {
        for (char const* type : { "mouseMoved", "mousePressed", "mouseReleased" })
            mouseAt(type, centre);
    }
    // One mouse event of the left button ("mouseMoved", "mousePressed", "mouseReleased") at `centre`.
    void mouseAt(std::string const& type, nlohmann::json const& centre)
    {
        browser_.call("Input.dispatchMouseEvent",
            { { "type", type }, { "x", centre[0] }, { "y", centre[1] }, { "button", "left" },
                { "clickCount", type == "mouseMoved" ? 0 : 1 } },
            session_);
    }

    // A chord such as Ctrl+A: `modifiers` is the bit mask (2 = Ctrl, 8 = Shift), `command` the editing command the
    // browser runs for it ("selectAll"), if any.
    void chord(
        std::string const& key, std::string const& code, int keyCode, int modifiers, std::string const& command = {})
    {
        nlohmann::json down { { "type", "rawKeyDown" }, { "key", key }, { "code", code },
            { "windowsVirtualKeyCode", keyCode }, { "modifiers", modifiers } };
        if (!command.empty())
            down["commands"] = { command };
        browser_.call("Input.dispatchKeyEvent", down, session_);
        browser_.call("Input.dispatchKeyEvent",
            { { "type", "keyUp" }, { "key", key }, { "code", code }, { "windowsVirtualKeyCode", keyCode },
                { "modifiers", modifiers } },
            session_);
    }

    // The page's viewport in CSS pixels, as a window of that size would give it.
    void setViewport(int width, int height)
    {
        browser_.call("Emulation.setDeviceMetricsOverride",
            { { "width", width }, { "height", height }, { "deviceScaleFactor", 1 }, { "mobile", false } }, session_);
    }

    // A PNG of the viewport, written to `path`.
    void screenshot(std::filesystem::path const& path)
    {
        auto shot = browser_.call("Page.captureScreenshot", { { "format", "png" } }, session_);
        auto const bytes = decodeBase64(shot["data"].get<std::string>());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // What is wrong with the page's layout, one line per fault: content wider than the viewport (sideways scrolling),
    // two visible texts or controls that overlap, a word broken inside, a box wider than its parent's, or text drawn
    // in nearly the colour behind it. Empty when the layout holds.
    std::vector<std::string> layoutProblems()
    {
        // A layout in motion is not yet the layout: the transitions a change started (a width, a padding) end first,
        // which a loaded machine can take a while to draw. Endless ones (a pulse) are not waited for.
        waitFor("document.getAnimations().every(a => a.playState !== 'running'"
                " || a.effect.getComputedTiming().iterations === Infinity)");
        auto found = evaluate(kLayoutProbe);
        std::vector<std::string> problems;
        for (auto const& line : found)
            problems.push_back(line.get<std::string>());
        return problems;
    }

    // The text colour of the element `find` (a script expression) as drawn, and its contrast against what lies under
    // it: WCAG's ratio of the relative luminances. Both are painted from the root down to the element: each
    // ancestor's background over what is below it (white below all), and an ancestor drawn faint (its opacity) mixed
    // with what lies below it. { "ink": [r, g, b], "contrast": ratio }.
    nlohmann::json textInk(std::string const& find)
    {
        return evaluate(R"((el => {
  const rgba = c => { const v = c.match(/[\d.]+/g).map(Number); return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1]; };
  const over = (top, below) => top.slice(0, 3).map((v, i) => v * top[3] + below[i] * (1 - top[3])).concat(1);
  const luminance = c => c.slice(0, 3).map(v => v / 255)
    .map(v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4))
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const chain = [];
  for (let e = el; e; e = e.parentElement) chain.unshift(e);
  const paint = withInk => {
    const down = (i, below) => {
      const s = getComputedStyle(chain[i]);
      let c = over(rgba(s.backgroundColor), below);
      c = i + 1 < chain.length ? down(i + 1, c) : withInk ? over(rgba(s.color), c) : c;
      const o = Number(s.opacity);
      return c.map((v, k) => k < 3 ? v * o + below[k] * (1 - o) : 1);
    };
    return down(0, [255, 255, 255, 1]);
  };
  const ink = paint(true), under = paint(false);
  const a = luminance(ink), b = luminance(under);
  return { ink: ink.slice(0, 3).map(Math.round), contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
})()" + find + ")");
    }

    // A named key ("ArrowLeft", "Enter") with its Windows key code and the modifiers bit mask (2 = Ctrl).
    void pressKey(std::string const& key, int keyCode, int modifiers = 0, std::string const& text = {})
    {
        nlohmann::json down { { "type", text.empty() ? "rawKeyDown" : "keyDown" }, { "key", key }, { "code", key },
            { "windowsVirtualKeyCode", keyCode }, { "modifiers", modifiers } };
        if (!text.empty())
            down["text"] = text;
        browser_.call("Input.dispatchKeyEvent", down, session_);
        browser_.call("Input.dispatchKeyEvent",
            { { "type", "keyUp" }, { "key", key }, { "code", key }, { "windowsVirtualKeyCode", keyCode },
                { "modifiers", modifiers } },
            session_);
    }

    ChromiumPipe& browser() { return browser_; }
    std::string const& session() const { return session_; }

private:
    static std::string decodeBase64(std::string const& text)
    {
        static std::string const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned buffer = 0;
        int bits = 0;
        for (char c : text) {
            auto const value = alphabet.find(c);
            if (value == std::string::npos)
                continue; // padding
            buffer = (buffer << 6) | static_cast<unsigned>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
            }
        }
        return out;
    }

    // Texts are the elements that draw text themselves; controls are buttons, fields and their kin. Two overlap
    // when the parts of their boxes that show share more than a pixel each way, unless one holds the other.
    static constexpr char const* kLayoutProbe = R"probe((() => {
        const problems = [];
        const root = document.documentElement;
        if (root.scrollWidth > root.clientWidth + 1)
            problems.push("sideways overflow: " + root.scrollWidth + " wide in " + root.clientWidth);
        const visible = el => {
            // A closed menu's items are laid out when asked for their boxes, yet nobody sees them.
            if (el.closest("details:not([open]) > :not(summary)")) return false;
            const s = getComputedStyle(el);
            const r = el.getBoundingClientRect();
            return s.visibility !== "hidden" && s.display !== "none" && Number(s.opacity) > 0 && r.width > 0 && r.height > 0;
        };
        const ownText = el => [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== "");
        const items = [...document.querySelectorAll("body *")].filter(el =>
            (el.matches("button,input,textarea,select,[role=img]") || ownText(el)) && visible(el)
            && !el.closest("#page-notice"));
        const name = el => el.tagName.toLowerCase() + (el.textContent.trim() ? " '" + el.textContent.trim().slice(0, 30) + "'" : "");
        // Boxes sorted by their left edge: only boxes that start before one ends can overlap it, which keeps a page
        // of thousands of texts to a few seconds on a loaded machine.
        // What the element shows: its box cut by every ancestor that clips (a scroll view shows only its window).
        const shown = el => {
            const b = el.getBoundingClientRect();
            let r = { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
            for (let a = el.parentElement; a && a !== root; a = a.parentElement) {
                const s = getComputedStyle(a);
                if (s.overflowX === "visible" && s.overflowY === "visible") continue;
                const c = a.getBoundingClientRect();
                r = { left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
                      right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom) };
            }
            return r;
        };
        const boxes = items.map((el, at) => ({ el, at, r: shown(el) }))
            .filter(b => b.r.right - b.r.left > 0 && b.r.bottom - b.r.top > 0)
            .sort((a, b) => a.r.left - b.r.left);
        for (let i = 0; i < boxes.length; i++) {
            const p = boxes[i].r;
            for (let j = i + 1; j < boxes.length && boxes[j].r.left < p.right - 1; j++) {
                const q = boxes[j].r;
                const x = Math.min(p.right, q.right) - Math.max(p.left, q.left);
                const y = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
                if (x <= 1 || y <= 1) continue;
                const [a, b] = boxes[i].at < boxes[j].at ? [boxes[i].el, boxes[j].el] : [boxes[j].el, boxes[i].el];
                if (a.contains(b) || b.contains(a)) continue;
                problems.push("overlap: " + name(a) + " and " + name(b));
            }
        }
        // A word of the language (up to 24 characters between spaces, hyphens and slashes) keeps to one line; a
        // longer run, such as a link, may break where it must.
        // Only the lines that show count: a text cut to its first line (its ellipsis) wraps the rest out of sight.
        const lines = (rects, el) => {
            const s = getComputedStyle(el), own = el.getBoundingClientRect(), cut = shown(el);
            const bottom = s.overflowY === "visible" ? cut.bottom : Math.min(cut.bottom, own.bottom);
            const tops = [...rects].filter(r => r.width > 0 && r.top < bottom - 1).map(r => r.top)
                .sort((a, b) => a - b);
            return tops.filter((t, i) => i === 0 || t - tops[i - 1] > 2).length;
        };
        for (const el of items) {
            for (const n of el.childNodes) {
                if (n.nodeType !== 3) continue;
                for (const token of n.textContent.matchAll(/\S+/g)) {
                    if ([...token[0]].length > 24) continue;
                    for (const m of token[0].matchAll(/[^\-\u2010-\u2014\/\u00ad\u200b]+/g)) {
                        const range = document.createRange();
                        range.setStart(n, token.index + m.index);
                        range.setEnd(n, token.index + m.index + m[0].length);
                        if (lines(range.getClientRects(), el) > 1)
                            problems.push("broken word: '" + m[0] + "' in " + name(el));
                    }
                }
            }
        }
        // A box wider than its parent's, where the parent neither scrolls sideways nor is a placeholder of no size
        // (a collapsed pane, a scroll view's spacer), nor is the box placed apart (a menu) or drawn scaled.
        for (const el of document.querySelectorAll("body *")) {
            const p = el.parentElement;
            if (!p || p === document.body || !visible(el) || el.closest("#page-notice")) continue;
            const s = getComputedStyle(el);
            if (s.position === "absolute" || s.position === "fixed") continue;
            // A box drawn larger (a scaled drawing) was not laid out so.
            if (s.transform !== "none" || s.scale !== "none") continue;
            const ps = getComputedStyle(p);
            if (ps.display === "contents" || ps.display.startsWith("inline") && ps.display !== "inline-block"
                && ps.display !== "inline-flex" && ps.display !== "inline-grid") continue;
            if (ps.overflowX === "auto" || ps.overflowX === "scroll") continue;
            const c = p.getBoundingClientRect();
            if (c.width < 1 || c.height < 1 || !visible(p)) continue;
            const v = shown(el);
            if (v.right - v.left <= 0 || v.bottom - v.top <= 0) continue;
            const r = el.getBoundingClientRect();
            // Named after the view it belongs to, as a box of no text of its own says little.
            let named = null;
            for (let o = p.closest("[data-node]"); o && !named; o = o.parentElement && o.parentElement.closest("[data-node]"))
                named = (lumora.identity(o.dataset.node) || "").match(/#([^/#]+)[^#]*$/);
            const where = named ? " of #" + named[1] : "";
            if (r.width > c.width + 1)
                problems.push("wider than its parent: " + name(el) + " " + Math.round(r.width) + " in "
                    + p.tagName.toLowerCase() + " " + Math.round(c.width) + where);
        }
        // Text in nearly the colour behind it: the text's colour over the backgrounds under its first letters (the
        // page draws a background as a box of its own beneath the content, not always on an ancestor), down to the
        // canvas of the root's scheme. A background image hides what lies under it, so such text is not judged.
        const rgba = text => {
            const v = text.match(/[\d.]+/g).map(Number);
            return { r: v[0], g: v[1], b: v[2], a: v.length > 3 ? v[3] : 1 };
        };
        const over = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a),
            g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1 });
        const canvasProbe = document.createElement("div");
        canvasProbe.style.cssText = "background:Canvas;color-scheme:" + getComputedStyle(root).colorScheme;
        root.appendChild(canvasProbe);
        const canvas = rgba(getComputedStyle(canvasProbe).backgroundColor);
        canvasProbe.remove();
        const firstLetters = el => {
            const n = [...el.childNodes].find(n => n.nodeType === 3 && n.textContent.trim() !== "");
            if (!n) return el.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(n);
            return [...range.getClientRects()].find(r => r.width > 0) || el.getBoundingClientRect();
        };
        const behind = el => {
            const r = firstLetters(el);
            const x = r.left + Math.min(4, r.width / 2), y = r.top + r.height / 2;
            if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return null;
            const stack = document.elementsFromPoint(x, y);
            // Text that is not on top where it stands (scrolled out of its view, covered) shows nothing to judge.
            const at = stack.indexOf(el);
            if (at < 0) return null;
            const layers = [];
            for (const a of stack.slice(at)) {
                const s = getComputedStyle(a);
                if (s.backgroundImage !== "none") return null;
                const c = rgba(s.backgroundColor);
                if (c.a > 0) layers.push(c);
                if (c.a >= 1) break;
            }
            return layers.reduceRight((under, top) => over(top, under), canvas);
        };
        const luminance = c => {
            const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
        };
        const hex = c => "#" + [c.r, c.g, c.b].map(v => Math.round(v).toString(16).padStart(2, "0")).join("");
        for (const el of items) {
            if (!ownText(el) && !el.matches("input,textarea,select")) continue;
            const back = behind(el);
            if (!back) continue;
            const ink = over(rgba(getComputedStyle(el).color), back);
            const [l1, l2] = [luminance(ink), luminance(back)].sort((a, b) => b - a);
            if ((l1 + 0.05) / (l2 + 0.05) < 1.5)
                problems.push("unreadable: " + name(el) + " " + hex(ink) + " on " + hex(back));
        }
        return problems;
    })())probe";

    // A page knows the application's nodes by short names; tests find them by their identities, as the application
    // names them. `lumora.selector(css)` turns each `[data-node|data-id|data-hover|data-drag|data-scroll|data-blur
    // OP "text"]` of a selector (OP one of = *= ^= $=) into the names whose identities match, asked of the page server
    // (its /identities query) when the page shows a name the script does not know yet; `lumora.node(css)` and
    // `lumora.nodes(css)` query with it, `lumora.identity(name)` tells what a name stands for. The question waits for
    // the application's loop: while a test holds the loop, only the names learnt before are known (ready() learns).
    static constexpr char const* kNodeFinder = R"finder((() => {
        const attributes = ["data-node", "data-id", "data-hover", "data-drag", "data-scroll", "data-blur"];
        const identities = new Map();
        let given = 0;
        const load = () => {
            const settings = document.getElementById("page-settings");
            if (!settings) return;
            const { surface, token } = JSON.parse(settings.textContent);
            const request = new XMLHttpRequest();
            request.open("GET", "/identities?surface=" + encodeURIComponent(surface) + "&token=" + encodeURIComponent(token)
                + "&after=" + given, false);
            request.send();
            if (request.status !== 200) return;
            const answer = JSON.parse(request.responseText);
            for (const [name, identity] of Object.entries(answer.names)) identities.set(name, identity);
            given = Math.max(given, answer.given);
        };
        // Names are numbers in base 36, given in order: one below the count at the last answer has left already.
        const unknown = name => name && !identities.has(name) && parseInt(name, 36) >= given;
        const learn = () => {
            const named = document.querySelectorAll(attributes.map(a => "[" + a + "]").join(","));
            for (const el of named) for (const a of attributes) if (unknown(el.getAttribute(a))) return load();
        };
        const matches = { "=": (v, t) => v === t, "*=": (v, t) => v.includes(t), "^=": (v, t) => v.startsWith(t),
            "$=": (v, t) => v.endsWith(t) };
        const condition = /\[(data-(?:node|id|hover|drag|scroll|blur))\s*(\*=|\^=|\$=|=)\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)')\s*\]/g;
        const selector = css => {
            if (!css.match(condition)) return css;
            learn();
            return css.replace(condition, (_, attribute, op, double, single) => {
                const text = (double ?? single).replace(/\\(.)/g, "$1");
                const names = [...identities].filter(([, identity]) => matches[op](identity, text)).map(([name]) => name);
                return names.length ? ":is(" + names.map(n => "[" + attribute + '="' + n + '"]').join(",") + ")" : ":not(*)";
            });
        };
        window.lumora = {
            selector,
            learn: () => (learn(), true),
            node: css => document.querySelector(selector(css)),
            nodes: css => [...document.querySelectorAll(selector(css))],
            identity: name => {
                if (unknown(name)) load();
                return identities.get(name);
            },
        };
    })())finder";

    void attach(std::string const& url)
    {
        session_
            = browser_.call("Target.attachToTarget", { { "targetId", targetId_ }, { "flatten", true } })["sessionId"];
        if (!owned_)
            emulateFocus();
        browser_.call("Page.enable", nlohmann::json::object(), session_);
        browser_.call("Page.addScriptToEvaluateOnNewDocument", { { "source", kNodeFinder } }, session_);
        browser_.call("Page.navigate", { { "url", url } }, session_);
    }
    void emulateFocus() { browser_.call("Emulation.setFocusEmulationEnabled", { { "enabled", true } }, session_); }

    std::unique_ptr<ChromiumPipe> owned_; // none for a second tab of another page's browser
    ChromiumPipe& browser_;
    std::string targetId_;
    std::string session_;
};

} // namespace lumora::ui::testing
