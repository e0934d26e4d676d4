#!/usr/bin/python3
# The desktop tests' own text window: a plain entry, a multi-line view and a password entry.
# Commands on standard input, one a line: "reset", "sync", "focus entry|view|password"; each is answered with
# "done <command>". Reports on standard output: "ready" once the window holds the keyboard focus, "key press N" and
# "key release N" for each key it receives (N: the X key code), and "text <field> <JSON text>" after
# each change of a field.
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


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
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        for widget in (self.entry, self.view, self.password):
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
            self.entry.grab_focus()
            self.take_focus()
        elif line.startswith("focus "):
            getattr(self, line.split(" ", 1)[1]).grab_focus()
        self.settle()
        report("done " + line)
        return True

    def settle(self):
        Gdk.Display.get_default().sync()
        while Gtk.events_pending():
            Gtk.main_iteration_do(False)


window = TextWindow()
window.show_all()
Gtk.main()
