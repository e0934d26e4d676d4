// What the application tells the page beyond its fragment.
const settings = JSON.parse(document.getElementById("page-settings").textContent);
const surface = settings.surface, token = settings.token;
const q = "?surface=" + encodeURIComponent(surface) + "&token=" + encodeURIComponent(token);
const texts = {lost: settings.connectionLost, refused: settings.inputRefused};
// This page's own number: its text inputs are numbered per page, so another tab's typing never passes for its own.
const connection = settings.connection;
let shown = settings.version, inputSeq = 0, ackedSeq = 0, composing = false;
document.addEventListener("compositionstart", () => { composing = true; });
document.addEventListener("compositionend", () => { composing = false; });
function editable(el) {
  return (el.tagName === "INPUT" && el.type !== "checkbox") || el.tagName === "TEXTAREA";
}
// Where a caret at `pos` in `before` stands in `after`: text changed in front of it moves it along.
function caretAfter(pos, before, after) {
  const most = Math.min(before.length, after.length);
  let head = 0, tail = 0;
  while (head < most && before[head] === after[head]) head++;
  while (tail < most - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  if (pos <= head) return pos;
  if (pos >= before.length - tail) return after.length - (before.length - pos);
  return after.length - tail;
}
// The field being edited keeps its caret and selection where the person left them, moved along by text changed in
// front of them, however many patches the answer holds (the library sets a new value and throws the caret to the
// end; patches in between would each move it).
function keepingCaret(update) {
  const el = document.activeElement;
  const editing = el && editable(el) && el.type !== "password" && el.selectionStart !== null
    ? {el, before: el.value, start: el.selectionStart, end: el.selectionEnd, direction: el.selectionDirection} : null;
  const result = update();
  // Patches in between may have changed the text and back: the caret is put back whenever it moved.
  if (editing && editing.el === document.activeElement) {
    const now = editing.el.value;
    const start = caretAfter(editing.start, editing.before, now), end = caretAfter(editing.end, editing.before, now);
    if (editing.el.selectionStart !== start || editing.el.selectionEnd !== end)
      editing.el.setSelectionRange(start, end, editing.direction);
  }
  return result;
}
// A fragment shows every input of this page, so the application's text is the field's text, also when another tab
// changed it. Only a password field (the server never sends it), text an input method is still composing and, in an
// answer from before the page's last input, the fields the person is typing in stay as the page has them. An open
// menu stays open.
function keepBrowserState(from, to) {
  if (editable(from) && (from.type === "password" || (composing && from === document.activeElement) || typing(from)))
    to.value = from.value;
  if (from.tagName === "DETAILS" && !from.querySelector(":scope > summary[data-act]")) to.open = from.open;
  repeatBetween(from, to);
  return true;
}
// An element that animates for ever goes between the style it had and the one it now gets.
function styleOf(text) {
  const probe = document.createElement("div");
  probe.style.cssText = text || "";
  const props = {};
  for (const name of probe.style) props[name] = probe.style.getPropertyValue(name);
  return props;
}
function repeatBetween(from, to) {
  const repeat = to.dataset && to.dataset.repeat;
  if (!repeat || from.getAttribute("style") === to.getAttribute("style")) return;
  const [seconds, easing, delay, direction] = repeat.split(" ");
  const before = styleOf(from.getAttribute("style")), after = styleOf(to.getAttribute("style"));
  const first = {}, last = {};
  for (const name of Object.keys(after)) if (before[name] !== undefined && before[name] !== after[name]) {
    const key = name.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
    first[key] = before[name];
    last[key] = after[name];
  }
  if (!Object.keys(first).length) return;
  for (const running of from.getAnimations()) running.cancel();
  from.animate([first, last], {duration: Number(seconds) * 1000, delay: Number(delay) * 1000, easing,
    iterations: Infinity, direction});
}
// A field's text field or editor by its node's name, when the page shows exactly one.
function fieldOf(id) {
  const found = document.querySelectorAll('[data-act="text"][data-id="' + CSS.escape(id) + '"]');
  return found.length === 1 ? found[0] : null;
}
// Set while an answer from before the page's last input applies: it shows all but the fields being typed in (the
// focused one, and any whose text the application has not taken yet), whose text it would take back.
let lateAnswer = false;
function typing(el) {
  return lateAnswer && editable(el) && (el === document.activeElement || el.value !== el.defaultValue);
}
// A value the page's field shows is its markup's too, as a whole render writes it (a form reset would show it).
function showValue(el, value) {
  if (typing(el)) return;
  el.defaultValue = value;
  if (!(composing && el === document.activeElement)) el.value = value;
}
// Each patch replaces one element, found by its node's name; false when one is missing or not unique, or when a
// child it keeps is not where the page can find it. A kept child (an empty element marked data-keep) stands for the
// element the page shows with that name, which stays as it is. A field's value that another page typed comes on
// its own, as its text.
function patch(markup) {
  const box = document.createElement("div");
  box.innerHTML = markup;
  for (const t of box.querySelectorAll(":scope > template")) {
    if (t.hasAttribute("data-value")) {
      const field = fieldOf(t.dataset.value);
      if (!field) return false;
      showValue(field, t.content.textContent);
      continue;
    }
    if (t.hasAttribute("data-attributes")) {
      if (!setAttributes(t)) return false;
      continue;
    }
    const found = document.querySelectorAll('[data-node="' + CSS.escape(t.dataset.target) + '"]');
    const next = document.importNode(t.content, true).firstElementChild;
    if (found.length !== 1 || !next) return false;
    const kept = new Map();
    for (const stand of next.querySelectorAll("[data-keep]")) {
      const id = stand.dataset.node, q = '[data-node="' + CSS.escape(id) + '"]';
      const shown = found[0].querySelectorAll(q);
      if (kept.has(id) || shown.length !== 1 || next.querySelectorAll(q).length !== 1) return false;
      kept.set(id, shown[0]);
    }
    if (kept.size) placeKept(found[0], next, kept);
    let lost = false;
    // The library's own keys (ids) still hold for the other elements.
    const key = n => {
      if (n.nodeType !== 1) return undefined;
      if (kept.has(n.getAttribute("data-node"))) return "node " + n.getAttribute("data-node");
      return n.id ? "id " + n.id : undefined;
    };
    morphdom(found[0], next, {getNodeKey: key,
      onBeforeElUpdated: (from, to) => {
        if (!to.hasAttribute("data-keep")) return keepBrowserState(from, to);
        lost = lost || from !== kept.get(to.dataset.node);
        return false;
      },
      onBeforeNodeAdded: n => { if (n.nodeType === 1 && n.hasAttribute("data-keep")) { lost = true; return false; } return n; }});
    if (lost) return false;
  }
  return true;
}
// A node whose own elements only change attributes: each change names the element by its place among the node's
// own elements, in the page's order, its children's left out.
function setAttributes(t) {
  const found = document.querySelectorAll('[data-node="' + CSS.escape(t.dataset.target) + '"]');
  if (found.length !== 1) return false;
  const own = [];
  const walk = el => {
    own.push(el);
    for (const c of el.children) if (!c.hasAttribute("data-node")) walk(c);
  };
  walk(found[0]);
  for (const change of t.content.children) {
    const el = own[Number(change.dataset.at)];
    if (!el) return false;
    for (const name of (change.dataset.drop || "").split(" ")) if (name) el.removeAttribute(name);
    for (const a of change.attributes) if (a.name !== "data-at" && a.name !== "data-drop") el.setAttribute(a.name, a.value);
  }
  return true;
}
// Lines up the page's children around the kept ones as the patch has them, before the patch is applied: the kept
// elements that are already in order stay where they are (a focused field or a scrolled list in them keeps its caret
// and scroll), the others move, also from another parent (a group going to the other column), and what is new takes
// its place empty. Otherwise the patch would move every kept element behind a child put in front of them.
function placeKept(root, next, kept) {
  const parents = new Set(), used = new Set();
  for (const stand of next.querySelectorAll("[data-keep]")) parents.add(stand.parentNode);
  for (const to of parents) {
    const keptIn = c => c.nodeType !== 1 ? null
      : c.hasAttribute("data-keep") ? kept.get(c.dataset.node)
      : (c.querySelector("[data-keep]") ? kept.get(c.querySelector("[data-keep]").dataset.node) : null);
    // The page's counterpart is the parent that holds most of the kept children, where they still are. A parent
    // the page has none for (a column more) is added with the page's elements in it.
    const votes = new Map();
    for (const c of to.children) {
      const p = c.hasAttribute("data-keep") ? kept.get(c.dataset.node).parentNode : null;
      if (p && !used.has(p) && root.contains(p)) votes.set(p, (votes.get(p) || 0) + 1);
    }
    let from = null;
    for (const [p, n] of votes) if (!from || n > votes.get(from)) from = p;
    if (!from) {
      for (const c of [...to.children]) if (c.hasAttribute("data-keep")) c.replaceWith(kept.get(c.dataset.node));
      continue;
    }
    used.add(from);
    // A child that holds kept elements deeper down stands for the page's element that holds them.
    const taken = new Set();
    const wanted = [...to.childNodes].map(c => {
      let w = keptIn(c);
      if (!c.hasAttribute?.("data-keep")) while (w && w.parentNode !== from) w = w.parentNode;
      if (!w || taken.has(w)) return null;
      taken.add(w);
      return w;
    });
    // The longest run of kept elements already in the page's order stays.
    const index = new Map([...from.childNodes].map((c, i) => [c, i]));
    const tails = [], before = new Array(wanted.length).fill(-1);
    for (let i = 0; i < wanted.length; i++) {
      if (!index.has(wanted[i])) continue;
      const at = index.get(wanted[i]);
      let lo = 0, hi = tails.length;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (index.get(wanted[tails[mid]]) < at) lo = mid + 1; else hi = mid; }
      before[i] = lo ? tails[lo - 1] : -1;
      tails[lo] = i;
    }
    const stays = new Set();
    for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) stays.add(wanted[i]);
    const placed = new Set();
    let after = null;
    for (let i = wanted.length - 1; i >= 0; i--) {
      const node = wanted[i] || to.childNodes[i].cloneNode(false);
      if (!stays.has(node)) from.insertBefore(node, after);
      placed.add(node);
      after = node;
    }
    for (const c of [...from.childNodes]) if (!placed.has(c)) from.removeChild(c);
  }
}
async function refresh(whole) {
  const acked = ackedSeq, answered = keysAnswered;
  const r = await fetch("/fragment" + q + "&page=" + connection + (whole ? "" : "&since=" + shown));
  const html = await r.text();
  // An answer from before the person's last input would take back what they typed or where they put the focus: it
  // shows the rest, the fields being typed in and the focus stay, and the page keeps its version, so the next answer
  // brings the same changes again with the fields. An application that no longer keeps this page's number shows at
  // least what it had answered when asked.
  const seq = r.headers.get("X-Input-Seq");
  const late = (seq === null ? acked : Number(seq)) < inputSeq;
  lateAnswer = late;
  try {
    if (r.headers.get("X-Patch") === "1") {
      let applied = false;
      try { applied = keepingCaret(() => patch(html)); } catch (e) { console.error(e); }
      // The whole page puts right what a patch that could not apply has left.
      if (!applied) {
        lateAnswer = false;
        return refresh(true);
      }
    } else {
      const next = document.createElement("div");
      next.id = "root";
      next.innerHTML = html;
      keepingCaret(() => morphdom(document.getElementById("root"), next, {onBeforeElUpdated: keepBrowserState}));
    }
  } finally {
    lateAnswer = false;
  }
  forgetHiddenScrolls();
  if (late) {
    settleDialogs();
    return;
  }
  shown = Number(r.headers.get("X-Version"));
  document.body.dataset.version = String(shown);
  settleDialogs();
  followFocus();
  // Asked for after the application answered every key sent so far: this page shows those answers.
  if (answered === keysSent && keysShown !== keysSent) {
    keysShown = keysSent;
    placeTypedAhead();
  }
}
// A dialog takes the focus when it shows, and gives it back to what had it when it closes.
let openDialog = null, focusBefore = null;
function settleDialogs() {
  const dialogs = document.querySelectorAll('[role="dialog"]');
  const top = dialogs.length ? dialogs[dialogs.length - 1] : null;
  if (top === openDialog) return;
  if (top && !openDialog) {
    const el = document.activeElement;
    focusBefore = el && el !== document.body ? {el, id: el.dataset ? el.dataset.id : undefined} : null;
  }
  openDialog = top;
  if (top) {
    (top.querySelector("input:not([disabled]),textarea:not([disabled]),select:not([disabled])") || top).focus();
  } else if (focusBefore) {
    let el = focusBefore.el;
    if (!el.isConnected && focusBefore.id) el = document.querySelector('[data-id="' + CSS.escape(focusBefore.id) + '"]');
    if (el && el.isConnected) el.focus();
    focusBefore = null;
  }
}
// The field the application moves the focus to (Return in one field going on to the next) takes the browser's focus,
// once per move: a field the person has focused since keeps it.
let appFocus = null;
function followFocus() {
  const el = document.querySelector("[data-focused]");
  const id = el ? el.dataset.id : null;
  if (id === appFocus) return;
  appFocus = id;
  if (el && el !== document.activeElement) el.focus();
}
// A line over the page for what the person must know about the page itself; empty hides it.
function showNotice(text) {
  const notice = document.getElementById("page-notice");
  notice.textContent = text;
  notice.hidden = !text;
}
// What the person did, in order, until the application has it. A send that reaches no application is kept and
// tried again, and the page says so; text the application refuses is dropped, and the page says so too.
const outbox = [];
let sending = false, retryMs = 0, sendLost = false, streamLost = false;
// While either line to the application is broken, the page says so.
function showLost() {
  const notice = document.getElementById("page-notice");
  if (sendLost || streamLost) showNotice(texts.lost);
  else if (notice.textContent === texts.lost) showNotice("");
}
function post(ev, keepalive) {
  return fetch((ev.act === "report" ? "/report" : "/event") + q, {method: "POST", keepalive, headers: {"Content-Type": "application/json"}, body: JSON.stringify(ev)});
}
function send(ev) {
  outbox.push(ev);
  pump();
}
// Takes the place of the last waiting event when that is the same kind of report: only the latest goes once the
// send in flight returns.
function sendLatest(ev, same) {
  const tail = outbox.length > (sending ? 1 : 0) ? outbox[outbox.length - 1] : null;
  if (tail && same(tail)) outbox[outbox.length - 1] = ev;
  else send(ev);
}
async function pump() {
  if (sending) return;
  sending = true;
  while (outbox.length) {
    const ev = outbox[0];
    let status = 0;
    try { status = (await post(ev, false)).status; } catch (e) {}
    if (status === 0 || status === 503 || status === 403) {
      // No application behind the page, or one that no longer knows it.
      sendLost = true;
      showLost();
      sending = false;
      retryMs = Math.min(retryMs ? retryMs * 2 : 250, 2000);
      setTimeout(pump, retryMs);
      return;
    }
    retryMs = 0;
    if (sendLost) { sendLost = false; showLost(); }
    outbox.shift();
    // The application took the text as typed (its patches leave it out then): the field's markup shows it too.
    if (ev.act === "text" && status === 204) {
      const field = fieldOf(ev.id);
      if (field && field.value === ev.value) field.defaultValue = ev.value;
    }
    if (ev.seq !== undefined) ackedSeq = Math.max(ackedSeq, ev.seq);
    if (ev.act === "key" && ++keysAnswered === keysSent && typedAhead) refreshSoon(false);
    if (status === 409 && ev.act === "text") showNotice(texts.refused);
  }
  sending = false;
}
// Leaving the page (another address, a reload, the tab closed): the last text of each field still waiting goes with
// the page's last requests, which the browser completes after the page is gone.
window.addEventListener("pagehide", () => {
  const last = new Map();
  for (const ev of outbox) if (ev.act === "text") last.set(ev.id, ev);
  for (const ev of last.values()) post(ev, true).catch(() => {});
});
// The pointer is inside every element that reacts to it on its way up from the element under it: a button inside
// a hovered view leaves that view hovered.
let hovered = [];
function hoverTo(target) {
  const inside = [];
  for (let el = target && target.closest ? target.closest("[data-hover]") : null; el;
       el = el.parentElement ? el.parentElement.closest("[data-hover]") : null) inside.push(el.dataset.hover);
  for (const id of hovered) if (!inside.includes(id)) send({id, act: "hover", inside: false});
  for (const id of inside.slice().reverse()) if (!hovered.includes(id)) send({id, act: "hover", inside: true});
  hovered = inside;
}
document.addEventListener("mouseover", e => hoverTo(e.target));
document.documentElement.addEventListener("mouseleave", () => hoverTo(null));
// A drag begins when the pointer moves a few points with its button down on an element that takes drags, away
// from its controls; each report carries the distance from where the button went down. Moves are sent one at a time,
// the latest replacing those the server has not yet been sent.
let drag = null;
function sendDrag(ev) {
  if (ev.phase === "changed") sendLatest(ev, t => t.act === "drag" && t.phase === "changed" && t.id === ev.id);
  else send(ev);
}
document.addEventListener("mousedown", e => {
  const t = e.button === 0 && e.target.closest ? e.target.closest("[data-drag]") : null;
  if (!t || e.target.closest("[data-act],input,textarea,select")) return;
  drag = {id: t.dataset.drag, x: e.clientX, y: e.clientY, began: false};
  e.preventDefault();
});
document.addEventListener("mousemove", e => {
  if (!drag) return;
  const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
  if (!drag.began && Math.abs(dx) + Math.abs(dy) < 3) return;
  sendDrag({id: drag.id, act: "drag", phase: drag.began ? "changed" : "began", dx, dy});
  drag.began = true;
});
document.addEventListener("mouseup", e => {
  const d = drag;
  drag = null;
  if (d && d.began) sendDrag({id: d.id, act: "drag", phase: "ended", dx: e.clientX - d.x, dy: e.clientY - d.y});
});
// A button whose face the views draw is told when the pointer's button goes down on it and comes up.
let held = null;
function release() {
  if (held) send({id: held, act: "hold", down: false});
  held = null;
}
document.addEventListener("pointerdown", e => {
  const t = e.button === 0 && e.target.closest ? e.target.closest("button[data-face]") : null;
  if (!t || t.disabled) return;
  held = t.dataset.id;
  send({id: held, act: "hold", down: true});
});
document.addEventListener("pointerup", release);
document.addEventListener("pointercancel", release);
// A button pressed with the pointer acts when the pointer comes up on the same button, even if an update has put a
// new element in its place meanwhile, which would keep the browser from sending the click.
let pressing = null;
document.addEventListener("pointerdown", e => {
  const t = e.button === 0 && e.target.closest ? e.target.closest("[data-act=press]") : null;
  pressing = t && !t.disabled ? t.dataset.id : null;
});
document.addEventListener("pointerup", e => {
  const t = e.button === 0 && e.target.closest ? e.target.closest("[data-act=press]") : null;
  const id = pressing;
  pressing = null;
  if (t && !t.disabled && id !== null && t.dataset.id === id) send({id, act: "press"});
});
document.addEventListener("click", e => {
  const t = e.target.closest("[data-act]");
  if (!t || t.disabled) return;
  // The keyboard's clicks only: the pointer's were sent as it came up, or held and let go.
  if ((t.dataset.act === "press" || t.dataset.act === "hold") && e.detail === 0)
    send({id: t.dataset.id, act: "press"});
  if (t.dataset.act === "toggle") { e.preventDefault(); send({id: t.dataset.id, act: "toggle"}); }
});
// The text a field held just before the person changed it: the change goes as an edit of that text, which the
// application applies to its own (another tab may have changed it since) instead of taking the field's text whole.
const textBefore = new WeakMap();
document.addEventListener("beforeinput", e => {
  if (e.target.dataset && e.target.dataset.act === "text") textBefore.set(e.target, e.target.value);
}, true);
document.addEventListener("input", e => {
  const t = e.target;
  if (t.dataset.act !== "text") return;
  const base = textBefore.get(t);
  textBefore.delete(t);
  // A field's whole value goes each time, so keys typed while a send is in flight travel together in the next, as
  // one edit of the text the first of them was typed into.
  const ev = {id: t.dataset.id, act: "text", value: t.value, base, seq: ++inputSeq, page: connection};
  sendLatest(ev, w => {
    if (w.act !== "text" || w.id !== t.dataset.id) return false;
    ev.base = w.base;
    return true;
  });
});
document.addEventListener("change", e => {
  const t = e.target;
  if (t.dataset.act === "select") send({id: t.dataset.id, act: "select", value: t.value});
});
document.addEventListener("focusin", e => {
  const t = e.target;
  // Numbered as the text is: an answer from before it would take the focus back to the field left.
  if (t.dataset && t.dataset.act === "text")
    send({id: t.dataset.id, act: "focus", seq: ++inputSeq, page: connection});
});
document.addEventListener("focusout", e => {
  const t = e.target;
  if (t.dataset && t.dataset.blur) send({id: t.dataset.blur, act: "blur"});
});
// Menus: one open at a time, closed by a choice, by Escape and by a press outside them; the arrows move between
// their items and Return chooses the one with the focus. The application does not hear of any of this but the choice.
function openMenus() {
  return [...document.querySelectorAll("details.menu[open]")];
}
function menuItems(menu) {
  const items = menu.querySelector(":scope > .menu-items");
  return items ? [...items.querySelectorAll(":is(button, input, select, textarea, summary, [tabindex]):not([disabled])")]
    .filter(el => (el.tagName === "SUMMARY" ? el.parentElement.parentElement : el).closest("details.menu") === menu)
    : [];
}
function closeMenu(menu, refocus) {
  menu.open = false;
  if (refocus) menu.querySelector(":scope > summary").focus();
}
document.addEventListener("toggle", e => {
  const menu = e.target;
  if (!menu.matches || !menu.matches("details.menu") || !menu.open) return;
  for (const other of openMenus()) if (!other.contains(menu)) other.open = false;
}, true);
document.addEventListener("pointerdown", e => {
  for (const menu of openMenus()) if (!menu.contains(e.target)) menu.open = false;
}, true);
document.addEventListener("focusin", e => {
  for (const menu of openMenus()) if (!menu.contains(e.target)) menu.open = false;
});
document.addEventListener("click", e => {
  const item = e.target.closest ? e.target.closest(".menu-items [data-act]") : null;
  if (!item || item.disabled || item.tagName === "SUMMARY") return;
  for (let menu = item.closest("details.menu"); menu; menu = menu.parentElement.closest("details.menu"))
    menu.open = false;
});
// Before the page's own keys: while a menu is open its keys are the menu's.
document.addEventListener("keydown", e => {
  if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
  const focused = document.activeElement;
  const summary = focused && focused.matches("details.menu > summary") ? focused : null;
  const open = openMenus();
  // The innermost open menu around the focus, else the last one opened.
  let menu = focused && focused.closest ? focused.closest("details.menu[open]") : null;
  if (summary && !summary.parentElement.open) menu = null;
  if (!menu && !summary) menu = open.length ? open[open.length - 1] : null;
  const take = () => { e.preventDefault(); e.stopImmediatePropagation(); };
  if (summary && !summary.parentElement.open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
    take();
    summary.parentElement.open = true;
    const items = menuItems(summary.parentElement);
    if (items.length) items[e.key === "ArrowDown" ? 0 : items.length - 1].focus();
    return;
  }
  if (!menu) return;
  if (e.key === "Escape") {
    take();
    closeMenu(menu, true);
  } else if (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Home" || e.key === "End") {
    take();
    const items = menuItems(menu);
    if (!items.length) return;
    const at = items.indexOf(focused);
    const next = e.key === "Home" ? 0 : e.key === "End" ? items.length - 1
      : at < 0 ? (e.key === "ArrowDown" ? 0 : items.length - 1)
      : (at + (e.key === "ArrowDown" ? 1 : items.length - 1)) % items.length;
    items[next].focus();
  } else if (e.key === "Enter" && focused && menuItems(menu).includes(focused) && focused.tagName !== "SUMMARY") {
    take();
    focused.click();
    closeMenu(menu, true);
  } else if (e.key === "Tab") {
    closeMenu(menu, false);
  }
}, true);
// Virtual key codes of the physical keys, by KeyboardEvent.code: the position, whatever the layout types there.
const keyCodes = {KeyA: 0, KeyS: 1, KeyD: 2, KeyF: 3, KeyH: 4, KeyG: 5, KeyZ: 6, KeyX: 7, KeyC: 8, KeyV: 9,
  IntlBackslash: 10, KeyB: 11, KeyQ: 12, KeyW: 13, KeyE: 14, KeyR: 15, KeyY: 16, KeyT: 17, Digit1: 18, Digit2: 19,
  Digit3: 20, Digit4: 21, Digit6: 22, Digit5: 23, Equal: 24, Digit9: 25, Digit7: 26, Minus: 27, Digit8: 28, Digit0: 29,
  BracketRight: 30, KeyO: 31, KeyU: 32, BracketLeft: 33, KeyI: 34, KeyP: 35, Enter: 36, KeyL: 37, KeyJ: 38, Quote: 39,
  KeyK: 40, Semicolon: 41, Backslash: 42, Comma: 43, Slash: 44, KeyN: 45, KeyM: 46, Period: 47, Tab: 48, Space: 49,
  Backquote: 50, Backspace: 51, Escape: 53, F5: 96, F6: 97, F7: 98, F3: 99, F8: 100, F9: 101, F11: 103, F10: 109,
  F12: 111, Home: 115, PageUp: 116, Delete: 117, F4: 118, End: 119, F2: 120, PageDown: 121, F1: 122, ArrowLeft: 123,
  ArrowRight: 124, ArrowDown: 125, ArrowUp: 126};
// An element on the focused path that takes every key (a shortcut recorder); a lone modifier is no key press.
const modifierKeys = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "Fn"]);
function takesAllKeys(e) {
  if (modifierKeys.has(e.key)) return false;
  for (let el = e.target; el && el.dataset; el = el.parentElement) if ((el.dataset.keys || "").split(" ").includes("*")) return true;
  return false;
}
const keyNames = {Enter: "return", Escape: "escape", ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", Tab: "tab"};
function keyName(e) {
  const key = keyNames[e.key] || (e.key.length === 1 ? e.key.toLowerCase() : null);
  if (!key) return null;
  const command = e.metaKey && e.ctrlKey ? "cmd+ctrl+" : e.metaKey || e.ctrlKey ? "cmd+" : "";
  return command + (e.shiftKey ? "shift+" : "") + (e.altKey ? "opt+" : "") + key;
}
// A key the surface binds: on the focused element's path (its own handlers, a field's submit), a shortcut or a
// default or cancel button anywhere on the page; Enter in a multi-line editor always stays the editor's.
function bound(e, name) {
  if (name === "return" && e.target.tagName === "TEXTAREA") return false;
  const listed = el => (el.dataset.keys || "").split(" ").includes(name);
  for (let el = e.target; el && el.dataset; el = el.parentElement) if (listed(el)) return true;
  // The window's own view takes its keys wherever the focus is, also when nothing has it.
  const top = document.getElementById("root").firstElementChild;
  if (top && top.dataset && listed(top)) return true;
  return [...document.querySelectorAll("[data-keys]")].some(el => el.tagName === "BUTTON" && listed(el));
}
// The browser's own editing, clipboard and undo chords stay with the browser, and so does every chord the
// application does not bind (word moves, find, the address bar).
const browserChords = new Set(["cmd+a", "cmd+c", "cmd+v", "cmd+x", "cmd+z", "cmd+y", "cmd+shift+z"]);
const appChords = new Set(settings.boundChords);
// Characters typed after a key the application takes (⌘K opening the palette) and before the page shows its answer
// go to the field that answer focuses, as in a window that moves the focus at once; with no such field they go
// nowhere, as any character typed outside a field.
let keysSent = 0, keysAnswered = 0, keysShown = 0, typedAhead = "";
function typeAhead(e) {
  if (keysSent === keysShown || e.ctrlKey || e.metaKey || e.altKey || [...e.key].length !== 1) return;
  const el = document.activeElement;
  if (el && editable(el)) return;
  typedAhead += e.key;
  e.preventDefault();
  // An answer that changed nothing sends no news: the page asks for it.
  if (keysAnswered === keysSent) refreshSoon(false);
}
function placeTypedAhead() {
  const text = typedAhead, el = document.activeElement;
  typedAhead = "";
  if (!text || !el || !editable(el) || el.readOnly || el.disabled || el.selectionStart === null) return;
  textBefore.set(el, el.value);
  el.setRangeText(text, el.selectionStart, el.selectionEnd, "end");
  el.dispatchEvent(new Event("input", {bubbles: true}));
}
document.addEventListener("keydown", e => {
  if (e.isComposing) return;
  const name = keyName(e);
  const all = takesAllKeys(e);
  const menuChord = name && (e.metaKey || e.ctrlKey) && !browserChords.has(name) && appChords.has(name);
  if ((!name && !all) || (!all && !bound(e, name) && !menuChord)) return typeAhead(e);
  const ev = {act: "key", key: name ? name.split("+").pop() : e.key.toLowerCase(), command: e.metaKey || e.ctrlKey,
    shift: e.shiftKey, option: e.altKey, meta: e.metaKey, control: e.ctrlKey};
  if (e.code in keyCodes) ev.code = keyCodes[e.code];
  keysSent++;
  send(ev);
  if (all || name !== "tab") e.preventDefault();
});
// The browser window's state is the application's window's: its size, scheme, motion setting, focus and visibility.
const darkScheme = matchMedia("(prefers-color-scheme: dark)"), lessMotion = matchMedia("(prefers-reduced-motion: reduce)");
function report() {
  sendLatest({act: "report", width: innerWidth, height: innerHeight, scheme: darkScheme.matches ? "dark" : "light",
    reduceMotion: lessMotion.matches, focused: document.hasFocus(), visible: document.visibilityState === "visible"},
    t => t.act === "report");
}
for (const name of ["resize", "focus", "blur"]) window.addEventListener(name, report);
// Each scroll area says how far its content is scrolled out of sight, at most once a frame and only the latest while
// a send is on its way, so that long lists build the rows that come into view. An area that the page lets grow to
// its content's height counts what the page itself scrolled past its top.
const scrollsSent = new Map();
let scrollFrame = 0;
function reportScrolls() {
  scrollFrame = 0;
  for (const area of document.querySelectorAll("[data-scroll]")) {
    const r = area.getBoundingClientRect();
    const x = Math.round(area.scrollLeft + Math.max(0, -r.left)), y = Math.round(area.scrollTop + Math.max(0, -r.top));
    const id = area.dataset.scroll, last = scrollsSent.get(id);
    const same = last ? last.x === x && last.y === y : x === 0 && y === 0;
    scrollsSent.set(id, {x, y});
    if (same) continue;
    sendLatest({id, act: "scroll", x, y}, t => t.act === "scroll" && t.id === id);
  }
}
document.addEventListener("scroll", () => {
  if (!scrollFrame) scrollFrame = requestAnimationFrame(reportScrolls);
}, true);
// An area the page no longer shows is forgotten: the application starts one shown again at its top, so that area
// reports its offset afresh, and at once when the page shows it scrolled already (an element the update kept).
function forgetHiddenScrolls() {
  const areas = new Set([...document.querySelectorAll("[data-scroll]")].map(a => a.dataset.scroll));
  for (const id of scrollsSent.keys()) if (!areas.has(id)) scrollsSent.delete(id);
  if ([...areas].every(id => scrollsSent.has(id)) || scrollFrame) return;
  scrollFrame = requestAnimationFrame(reportScrolls);
}
document.addEventListener("visibilitychange", report);
darkScheme.addEventListener("change", report);
lessMotion.addEventListener("change", report);
let refreshing = Promise.resolve();
// One refresh at a time, so that an older fragment never lands after a newer one.
function refreshSoon(whole) { refreshing = refreshing.then(() => refresh(whole)).catch(() => {}); }
// The change stream is the page's line to the application: when it breaks the page says so at once, and when it
// comes back the page catches up with what changed meanwhile and sends what waited.
function listen() {
  const events = new EventSource("/events" + q + "&since=" + shown);
  events.onmessage = () => refreshSoon(false);
  events.onopen = () => {
    if (!streamLost) return;
    streamLost = false;
    showLost();
    refreshSoon(true);
    pump();
  };
  events.onerror = () => {
    streamLost = true;
    showLost();
    // The browser gives up on a refused stream: the page tries again.
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, 1000);
  };
}
listen();
report();
settleDialogs();
followFocus();
document.body.dataset.ready = "true";
