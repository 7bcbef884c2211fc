#!/usr/bin/env python3
"""A status-notifier watcher and host of a test's own, on the session bus it is started in.

It plays the desktop panel's side of the status bar: it owns org.kde.StatusNotifierWatcher,
accepts the items that register, and reads and clicks their menus (com.canonical.dbusmenu) on
request. It speaks JSON lines: events and replies on standard output, requests on standard
input.

  out {"event": "ready", "bus": ADDRESS}              the watcher's name is owned
  out {"event": "registered", "service": S, "path": P} an item registered
  in  {"id": N, "op": "item", "service": S, "path": P}
  out {"id": N, "reply": {property: value, ...}}       the item's properties
  in  {"id": N, "op": "layout", "service": S, "path": MENU}
  out {"id": N, "reply": {"id", "properties", "children": [...]}}
  in  {"id": N, "op": "click", "service": S, "path": MENU, "item": ITEM_ID}
  out {"id": N, "reply": true}
A request that fails answers {"id": N, "error": TEXT}. End of input ends the program.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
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
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""
CALL_TIMEOUT_MS = 10000

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []
loop = GLib.MainLoop()


def plain(value):
    # Byte arrays (icon data) and anything else JSON has no form for.
    return list(value) if isinstance(value, (bytes, bytearray)) else str(value)


def emit(message):
    sys.stdout.write(json.dumps(message, default=plain) + "\n")
    sys.stdout.flush()


def on_method(connection, sender, _path, _interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        (name,) = parameters.unpack()
        # An item names either its object path (on the caller's connection) or a bus name.
        service, path = (sender, name) if name.startswith("/") else (name, "/StatusNotifierItem")
        entry = f"{service}{path}"
        if entry not in items:
            items.append(entry)
        connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                               "StatusNotifierItemRegistered", GLib.Variant("(s)", (entry,)))
        emit({"event": "registered", "service": service, "path": path})
    invocation.return_value(None)


def on_property(_connection, _sender, _path, _interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def call(service, path, interface, method, parameters, reply_type):
    return bus.call_sync(service, path, interface, method, parameters,
                         GLib.VariantType.new(reply_type), Gio.DBusCallFlags.NONE,
                         CALL_TIMEOUT_MS, None).unpack()


def item_properties(service, path):
    (properties,) = call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    return {key: value for key, value in properties.items() if key not in ("IconPixmap",
                                                                          "AttentionIconPixmap",
                                                                          "OverlayIconPixmap")}


def layout_node(node):
    item_id, properties, children = node
    return {"id": item_id, "properties": properties,
            "children": [layout_node(child) for child in children]}


def menu_layout(service, path):
    _revision, root = call(service, path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return layout_node(root)


def click(service, path, item_id):
    call(service, path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)), "()")
    return True


def on_request(channel, _condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    request = json.loads(line)
    try:
        op = request["op"]
        if op == "item":
            reply = item_properties(request["service"], request["path"])
        elif op == "layout":
            reply = menu_layout(request["service"], request["path"])
        elif op == "click":
            reply = click(request["service"], request["path"], request["item"])
        else:
            raise ValueError(f"unknown op {op}")
        emit({"id": request["id"], "reply": reply})
    except Exception as error:  # every failure goes back to the test as text
        emit({"id": request["id"], "error": str(error)})
    return True


def main():
    interface = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", interface, on_method, on_property, None)
    Gio.bus_own_name_on_connection(
        bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
        lambda *_: emit({"event": "ready", "bus": os.environ["DBUS_SESSION_BUS_ADDRESS"]}),
        lambda *_: (emit({"event": "lost"}), loop.quit()))
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_request)
    loop.run()


if __name__ == "__main__":
    main()
