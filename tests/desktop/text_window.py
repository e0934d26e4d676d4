#!/usr/bin/python3
# The desktop tests' own text window: a plain entry, a multi-line view, a password entry and a selectable label.
# Commands on standard input, one a line: "reset", "sync", "focus entry|view|password|label",
# "set <field> <start> <end> <JSON text>" (gives the field the text, the focus and the selection from start to end in
# UTF-16 units), "state <field>", "copy <JSON text>" (puts the text on the clipboard), "paste <target>" (reads the
# clipboard as that target), "stall <ms>" (stops handling anything for that long, once it has answered), "buttons <N>"
# (N buttons, each an accessible object, above the fields, where a search of the window meets them first); each is
# answered with "done <command>". Reports on standard output: "ready" once the
# window holds the keyboard focus, "key press N" and "key release N" for each key it receives (N: the X key code),
# "text <field> <JSON text>" after each change of a field, "state <field> <start> <end> <JSON text>" when asked, and
# "pasted <JSON text or null>" for each paste.
import json
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def characters(text, units):
    """The character offset of an offset in UTF-16 units."""
    return len(text.encode("utf-16-le")[: 2 * units].decode("utf-16-le", errors="ignore"))


def units(text, characters):
    """The offset in UTF-16 units of a character offset."""
    return len(text[:characters].encode("utf-16-le")) // 2


class TextWindow(Gtk.Window):
    def __init__(self):
        super().__init__(title="Lumora test window")
        self.ready = False
        self.last_key = None
        self.entry = Gtk.Entry()
        self.view = Gtk.TextView()
        self.password = Gtk.Entry()
        self.password.set_visibility(False)
        self.password.set_input_purpose(Gtk.InputPurpose.PASSWORD)
        self.label = Gtk.Label(label="")
        self.label.set_selectable(True)
        self.label.set_can_focus(True)
        self.buttons = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        scrolled = Gtk.ScrolledWindow()
        scrolled.set_min_content_height(60)
        scrolled.add(self.buttons)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        for widget in (scrolled, self.entry, self.view, self.password, self.label):
            box.pack_start(widget, True, True, 0)
        self.add(box)
        self.set_default_size(400, 300)
        self.entry.connect("changed", lambda e: report("text entry " + json.dumps(e.get_text())))
        self.password.connect("changed", lambda e: report("text password " + json.dumps(e.get_text())))
        self.view.get_buffer().connect("changed", self.view_changed)
        self.connect("key-press-event", lambda w, e: self.key("press", e))
        self.connect("key-release-event", lambda w, e: self.key("release", e))
        self.connect("focus-in-event", self.focused)
        self.connect("map-event", lambda w, e: self.take_focus())
        self.connect("destroy", Gtk.main_quit)
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, self.command)

    def view_changed(self, buffer):
        start, end = buffer.get_bounds()
        report("text view " + json.dumps(buffer.get_text(start, end, True)))

    def key(self, kind, event):
        # The window's handler may see one event twice as it propagates; report it once.
        seen = (kind, event.hardware_keycode, event.time)
        if seen != self.last_key:
            self.last_key = seen
            report("key %s %d" % (kind, event.hardware_keycode))
        return False

    def take_focus(self):
        # Without a window manager nobody gives the focus: take it.
        self.get_window().focus(Gdk.CURRENT_TIME)
        return False

    def focused(self, widget, event):
        if not self.ready:
            self.ready = True
            report("ready")
        return False

    def command(self, source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        line = line.strip()
        if line == "reset":
            self.entry.set_text("")
            self.password.set_text("")
            self.view.get_buffer().set_text("")
            self.label.set_text("")
            self.entry.grab_focus()
            self.take_focus()
        elif line.startswith("focus "):
            getattr(self, line.split(" ", 1)[1]).grab_focus()
        elif line.startswith("set "):
            _, field, start, end, text = line.split(" ", 4)
            self.set_field(field, json.loads(text), int(start), int(end))
        elif line.startswith("buttons "):
            self.set_buttons(int(line.split(" ", 1)[1]))
        elif line.startswith("copy "):
            self.clipboard().set_text(json.loads(line.split(" ", 1)[1]), -1)
        elif line.startswith("paste "):
            target = line.split(" ", 1)[1]
            data = self.clipboard().wait_for_contents(Gdk.Atom.intern(target, False))
            pasted = data.get_data() if data is not None and data.get_length() >= 0 else None
            encoding = "latin-1" if target == "STRING" else "utf-8"
            report("pasted " + json.dumps(pasted.decode(encoding) if pasted is not None else None))
        elif line.startswith("stall "):
            milliseconds = int(line.split(" ", 1)[1])
            # A timer, not an idle call: the answer below must leave before the window stops.
            GLib.timeout_add(20, lambda: time.sleep(milliseconds / 1000) or False)
        elif line.startswith("state "):
            self.settle()
            self.report_state(line.split(" ", 1)[1])
        self.settle()
        report("done " + line)
        return True

    @staticmethod
    def clipboard():
        return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def field_text(self, field):
        if field == "view":
            buffer = self.view.get_buffer()
            start, end = buffer.get_bounds()
            return buffer.get_text(start, end, True)
        return getattr(self, field).get_text()

    def set_buttons(self, count):
        for button in self.buttons.get_children():
            button.destroy()
        for number in range(count):
            self.buttons.pack_start(Gtk.Button(label="Bouton %d" % number), False, False, 0)
        self.buttons.show_all()

    def set_field(self, field, text, start, end):
        start, end = characters(text, start), characters(text, end)
        widget = getattr(self, field)
        if field == "view":
            buffer = self.view.get_buffer()
            buffer.set_text(text)
            widget.grab_focus()
            buffer.select_range(buffer.get_iter_at_offset(start), buffer.get_iter_at_offset(end))
        else:
            widget.set_text(text)
            widget.grab_focus()  # may select everything: the selection comes after
            widget.select_region(start, end)

    def report_state(self, field):
        text = self.field_text(field)
        if field == "view":
            buffer = self.view.get_buffer()
            start, end = (i.get_offset() for i in buffer.get_selection_bounds() or [buffer.get_iter_at_mark(buffer.get_insert())] * 2)
        elif field == "label":
            found, start, end = self.label.get_selection_bounds()
        else:
            bounds = self.entry_bounds(getattr(self, field))
            start, end = bounds
        report("state %s %d %d %s" % (field, units(text, start), units(text, end), json.dumps(text)))

    @staticmethod
    def entry_bounds(entry):
        bounds = entry.get_selection_bounds()
        if bounds:
            return bounds
        return entry.get_position(), entry.get_position()

    def settle(self):
        Gdk.Display.get_default().sync()
        while Gtk.events_pending():
            Gtk.main_iteration_do(False)


window = TextWindow()
window.show_all()
Gtk.main()
