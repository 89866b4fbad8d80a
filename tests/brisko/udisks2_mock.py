"""A dbusmock template standing in for udisks2: block devices with the
Filesystem and Block methods the card formatter calls.

Parameters (JSON through -p):
  devices      names of block devices, e.g. ["sdz1", "sdy1"]
  log          a file that gets one line per call: "<device> <method> <args>"
  fail_format  devices whose Block.Format fails as udisks fails a busy device
  not_mounted  devices whose Filesystem.Unmount answers NotMounted
"""

import dbus

from dbusmock import mockobject

BUS_NAME = "org.freedesktop.UDisks2"
MAIN_OBJ = "/org/freedesktop/UDisks2"
MAIN_IFACE = "org.freedesktop.UDisks2.Manager"
SYSTEM_BUS = True

BLOCK = "org.freedesktop.UDisks2.Block"
FILESYSTEM = "org.freedesktop.UDisks2.Filesystem"


def load(mock, parameters):
    log = parameters.get("log", "/dev/null")
    fail = set(parameters.get("fail_format", []))
    not_mounted = set(parameters.get("not_mounted", []))
    for name in parameters.get("devices", []):
        path = MAIN_OBJ + "/block_devices/" + name

        def record(text, name=name):
            # `opts` holds the call's options as " key=value" pairs, sorted.
            return ("opts = ''\n"
                    "for k in sorted(args[-1]):\n"
                    "    opts += ' ' + k + '=' + str(args[-1][k])\n"
                    "open(%r, 'a').write(%r + ' ' + %s + '\\n')" % (log, name, text))

        if name in fail:
            format_code = record("'Format ' + args[0] + opts") + "\n" + (
                "raise dbus.exceptions.DBusException('Error formatting: device busy', "
                "name='org.freedesktop.UDisks2.Error.DeviceBusy')")
        else:
            format_code = record("'Format ' + args[0] + opts")
        if name in not_mounted:
            unmount_code = record("'Unmount'") + "\n" + (
                "raise dbus.exceptions.DBusException('Not mounted', "
                "name='org.freedesktop.UDisks2.Error.NotMounted')")
        else:
            unmount_code = record("'Unmount' + opts")
        mock.AddObject(path, BLOCK, {"Device": dbus.ByteArray(b"/dev/" + name.encode() + b"\0")},
                       [("Format", "sa{sv}", "", format_code)])
        obj = mockobject.objects[path]
        obj.AddMethods(FILESYSTEM, [
            ("Unmount", "a{sv}", "", unmount_code),
            ("Mount", "a{sv}", "s", record("'Mount'") + "\nret = '/media/" + name + "'"),
        ])
