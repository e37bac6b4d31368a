#!/usr/bin/env python3
"""A StatusNotifierWatcher for the tests, as a panel provides one: it owns
org.kde.StatusNotifierWatcher on the session bus, records the items that register
(as "bus-name/object-path") and forgets an item whose bus name goes away. Started
with --refuse, it answers every item's registration with an error instead, as a
watcher does that will not show the item. It prints "ready" once it owns the name and
runs until it is killed."""
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

REFUSAL = ("org.freedesktop.DBus.Error.AccessDenied", "This panel shows no items of this program")

items = []
watches = {}
refuse = "--refuse" in sys.argv[1:]


def forget(connection, name):
    for item in [i for i in items if i.split("/", 1)[0] == name]:
        items.remove(item)
        if not connection.is_closed():
            connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))


def method_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem" and refuse:
        invocation.return_dbus_error(*REFUSAL)
        return
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        name, object_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        item = name + object_path
        if item not in items:
            items.append(item)
            watches[item] = Gio.bus_watch_name_on_connection(
                connection, name, Gio.BusNameWatcherFlags.NONE, None, lambda _, n: forget(connection, n))
            connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
    invocation.return_value(None)


def get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], method_call, get_property, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("org.kde.StatusNotifierWatcher is taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
