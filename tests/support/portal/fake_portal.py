#!/usr/bin/python3
"""A stand-in for the XDG desktop portal's Screenshot interface, for tests on a private session
bus (dbus-run-session). It owns org.freedesktop.portal.Desktop, answers each Screenshot call as
told on its command line, records every call as one JSON line, and prints "ready" once it owns
the name.

  --answer picture PNG DIR  copy PNG into DIR and answer with its file URI
  --answer refuse           answer that the user declined (response 1)
  --answer fail             answer that the screenshot failed (response 2)
  --answer silent           take the call and never answer
  --answer uri URI          answer success with URI as it is
"""
import argparse
import json
import os
import shutil
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"
SCREENSHOT = "org.freedesktop.portal.Screenshot"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, answer, calls):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answer = answer
        self.calls = calls
        self.count = 0

    @dbus.service.method(SCREENSHOT, in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender):
        self.count += 1
        token = str(options.get("handle_token", "t%d" % self.count))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        with open(self.calls, "a", encoding="utf-8") as log:
            log.write(json.dumps({"parent_window": str(parent_window), "path": path,
                                  "options": {str(k): _plain(v) for k, v in options.items()}})
                      + "\n")
        request = Request(self.bus, path)
        if self.answer[0] != "silent":
            # The answer follows the call's reply, as a real portal's does.
            GLib.timeout_add(20, self.respond, request)
        return dbus.ObjectPath(path)

    def respond(self, request):
        kind = self.answer[0]
        if kind == "picture":
            target = os.path.join(self.answer[2], "Screenshot-%d.png" % self.count)
            shutil.copyfile(self.answer[1], target)
            request.Response(dbus.UInt32(0), {"uri": "file://" + target})
        elif kind == "uri":
            request.Response(dbus.UInt32(0), {"uri": self.answer[1]})
        elif kind == "refuse":
            request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        else:
            request.Response(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
        return False


def _plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", nargs="+", required=True)
    parser.add_argument("--calls", required=True)
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, arguments.answer, arguments.calls)
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    sys.exit(main())
