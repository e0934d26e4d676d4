#!/usr/bin/python3
"""A desktop tray's StatusNotifierWatcher on the session bus, for the desktop tests: it takes the items that register,
says a tray host is there, and reads and clicks a registered item as the tray would. Commands on standard input, one
per line, each answered on standard output once done; a wait gives up after 20 seconds with what it saw.

  item                 "item BUS PATH" once an item has registered
  status VALUE         "status ACTUAL" once the item's Status is VALUE
  menu JSON            "menu ACTUAL" once the item's menu shows these labels (a JSON list), in order
  click JSON           "clicked" once the menu entry with this label (a JSON string) was clicked
  gone                 "gone" once the item's owner has left the bus
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
LIMIT_MS = 20000
POLL_MS = 50


class Watcher:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []  # (bus name, path)
        self.owners = set()
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.method, self.property, None)
        self.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                  "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.owner_changed)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: self.say("ready"), None)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.command)
        self.busy = False

    @staticmethod
    def say(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def method(self, connection, sender, path, interface, name, parameters, invocation):
        if name == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            self.items.append(item)
            self.owners.add(item[0])
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [b + p for b, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def owner_changed(self, connection, sender, path, interface, signal, parameters):
        name, old, new = parameters.unpack()
        if not new and name in self.owners:
            self.owners.discard(name)

    def item_property(self, name):
        bus, path = self.items[-1]
        reply = self.bus.call_sync(bus, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType.new("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def menu_entries(self):
        bus, _ = self.items[-1]
        menu = self.item_property("Menu")
        reply = self.bus.call_sync(bus, menu, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, 1, ["label", "visible"])), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        _, (_, _, children) = reply.unpack()
        entries = []
        for child_id, properties, _ in children:
            if properties.get("visible", True):
                entries.append((child_id, properties.get("label", "")))
        return bus, menu, entries

    # Runs `probe` every POLL_MS until it gives a true first value or the limit passes; then answers with its second.
    def await_then(self, probe):
        self.busy = True
        waited = [0]

        def tick():
            try:
                done, answer = probe()
            except GLib.Error as error:
                done, answer = False, "error " + error.message
            if done or waited[0] >= LIMIT_MS:
                self.say(answer)
                self.busy = False
                return False
            waited[0] += POLL_MS
            return True

        if tick():
            GLib.timeout_add(POLL_MS, tick)

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        line = line.rstrip("\n")
        word, _, rest = line.partition(" ")
        if word == "item":
            self.await_then(lambda: (bool(self.items), "item %s %s" % self.items[-1] if self.items else "item none"))
        elif word == "status":
            def status():
                if not self.items:
                    return False, "status none"
                actual = self.item_property("Status")
                return actual == rest, "status " + actual
            self.await_then(status)
        elif word == "menu":
            expected = json.loads(rest)

            def menu():
                if not self.items:
                    return False, "menu none"
                labels = [label for _, label in self.menu_entries()[2]]
                return labels == expected, "menu " + json.dumps(labels, ensure_ascii=True)
            self.await_then(menu)
        elif word == "click":
            wanted = json.loads(rest)
            bus, menu, entries = self.menu_entries()
            found = [i for i, label in entries if label == wanted]
            if found:
                self.bus.call_sync(bus, menu, "com.canonical.dbusmenu", "Event",
                                   GLib.Variant("(isvu)", (found[0], "clicked", GLib.Variant("i", 0), 0)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
            self.say("clicked" if found else "click none")
        elif word == "gone":
            self.await_then(lambda: (lambda g: (g, "gone" if g else "present"))(bool(self.items) and self.items[-1][0] not in self.owners))
        return True


watcher = Watcher()
loop = GLib.MainLoop()
loop.run()
