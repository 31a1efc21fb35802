#!/usr/bin/python3
"""The Ethernet instrument's FTP service on loopback, for tests and demos.

The root holds "bin" and "config". Deleting a file starts its erase, shown in
the listing as <base>_Erasing_NN (advancing with every listing) and then
<base>_Erased. An accepted upload is confirmed by <base>_Valid. Option
markers are answered with UpdateFlags_XXXXXXXX in "bin". SoftReset.exe makes
the instrument go away for a while and come back running the version of the
last boot image it took. Faults are switched on with --fault.

The server binds 127.0.0.1 only, on the port given (0: a free one), and
prints "PORT <n>" on its first output line. Every command (the password
masked) and every received file goes to the trace file.
"""

import argparse
import fnmatch
import logging
import os
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
from pyftpdlib.filesystems import FilesystemError
from pyftpdlib.handlers import BufferedIteratorProducer, DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

FAULTS = {
    "refuse_login": "every login is refused",
    "deny_delete": "DELE answers 550 Access is denied",
    "deny_store": "STOR answers 550 Access is denied",
    "drop_data": "the data connection of an upload is closed after 4 KiB",
    "no_final_reply": "no reply after an upload's data; the connection stays",
    "close_after_data": "the control connection closes after an upload's data",
    "negative_final_reply": "451 after an upload's data",
    "stuck_erase": "an erase never advances",
    "slow_erase": "an erase advances 10 percent a listing",
    "bad_erase_percent": "the erase percent is not two digits",
    "no_valid": "no _Valid marker after an upload",
    "no_return": "the instrument never comes back after a reset",
    "garbled_sysinfo": "SysInfo.txt holds control bytes and no labels",
    "pasv_wrong_address": "PASV advertises 127.0.0.2 (nothing listens there)",
    "drop_list": "the data connection of a listing is refused (LIST answers 425)",
    "slow_store": "an upload's data is taken slowly (50 ms per read)",
    "no_greeting": "a connection is accepted and never greeted",
    "slow_download": "a download's data is sent slowly (one block a second)",
    "stall_download": "a download gives one byte every 100 ms, so it is still going when a test acts on it",
    "hold_download": "a download gives one byte every 100 ms until the file \"release\" is in the root folder, "
                     "then the rest at once",
    "stall_download_after_reset": "after a reset, a download gives one byte every 100 ms, so it is still "
                                  "going when a test acts on it",
    "refuse_download": "RETR answers 451",
    "keep_firmware": "a reset comes back running the firmware it ran before",
    "cut_download": "the data connection of a download is closed after its first block (426)",
    "reset_421": "STOR SoftReset.exe restarts the instrument, answered 421 and the connection closed",
}

# Commands that take a name in the current folder; the instrument knows no
# paths.
NAME_COMMANDS = {"DELE", "STOR", "RETR", "SIZE", "MDTM", "APPE", "RNFR", "RNTO", "MKD", "RMD",
                 "STOU", "NLST", "LIST", "MLSD", "MLST", "STAT"}
LISTING_COMMANDS = {"LIST", "NLST", "MLSD"}

# Option marker name -> bit of the update-flags word.
OPTION_BITS = {
    "ExecuteBootLoad.M4": 0x00000100,
    "ExecuteBootLoad.WEB": 0x01000000,
    "ExecuteBootLoad.M0": 0x00000200,
    "ExecuteBootLoad.RM4": 0x00000001,
    "ExecuteBootLoad.RM0": 0x00000002,
    "ExecuteBootLoad.BLD": 0x08000000,
    "ExecuteBootLoad.RWEB": 0x02000000,
    "ExecuteBootLoad.LOG": 0x00008000,
    "ExecuteBootLoad.MAP": 0x00002000,
    "ExecuteBootLoad.TAB": 0x00004000,
    "ExecuteBootLoad.ALE": 0x00000800,
    "ExecuteBootLoad.AIC": 0x00000400,
    "ExecuteBootLoad.ARF": 0x00800000,
    "ExecuteBootLoad.AAC": 0x00000080,
    "ExecuteBootLoad.ALL": 0x80000000,
}
NO_BIT_MARKERS = {
    "ExecuteBootLoad.Full", "ExecuteFirmwareSave.M4", "ExecuteFirmwareSave.M0",
    "ExecuteFirmwareSave.WEB", "RestoreFirmware.M4", "RestoreFirmware.M0",
    "RestoreFirmware.WEB",
}
CFG_MARKER = "ExecuteBootLoad.CFG"
RESET_MARKER = "SoftReset.exe"


class Instrument:
    def __init__(self, args):
        self.args = args
        self.root = os.path.abspath(args.root)
        self.faults = set(args.fault)
        self.trace = open(args.trace, "a", buffering=1) if args.trace else None
        self.firmware = args.firmware
        self.down_until = 0.0
        self.resets = 0
        self.options = 0
        self.seen = {}  # command line -> times sent
        self.refuse_nth = set()
        for spec in args.refuse_nth:
            command, _, nth = spec.rpartition("@")
            self.refuse_nth.add((command, int(nth)))
        self.erasing = {}  # path of the erasing marker's base -> [percent, fresh]
        for d in ("bin", "config"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        current = os.path.join(self.root, "config", "B8600_Config_Current.brf")
        if not os.path.exists(current):
            header = bytearray(b"bdf" + b"\0" * 160)
            # The firmware version text of a configuration header: byte 29.
            version = args.config_version.encode()[:19]
            header[29:29 + len(version)] = version
            with open(current, "wb") as f:
                f.write(bytes(header) + b"current configuration records")
        self.write_sysinfo()

    def log(self, text):
        if self.trace:
            self.trace.write(text + "\n")

    def fault(self, name):
        return name in self.faults

    def upload_fault(self, name, path):
        """A file fault, for every file or only for --fault-file."""
        wanted = self.args.fault_file
        return self.fault(name) and (not wanted or os.path.basename(path) == wanted)

    def refused_this_time(self, line):
        """--refuse-nth: a command answered 550 at its Nth occurrence only."""
        self.seen[line] = self.seen.get(line, 0) + 1
        return (line, self.seen[line]) in self.refuse_nth

    def is_down(self):
        return time.monotonic() < self.down_until

    def write_sysinfo(self):
        path = os.path.join(self.root, "bin", "SysInfo.txt")
        if self.fault("garbled_sysinfo"):
            data = b"\x00\x01\x02garbage\x1b[2J\r\r\n\x7f\xff\xfe" * 4
        else:
            data = ("Brenvik 8600 System Information\r\n"
                    "Model CodeID: %s\r\n"
                    "M4 Firmware: %s\r\n"
                    "M0 Firmware: 1.020\r\n"
                    "Web Image: 2.110\r\n" % (self.args.model_code, self.firmware)).encode()
        with open(path, "wb") as f:
            f.write(data)

    # ---- erase markers ----
    def start_erase(self, folder, name):
        base = os.path.splitext(name)[0]
        key = os.path.join(folder, base)
        for suffix in ("_Erased", "_Valid"):
            self.remove(key + suffix)
        self.set_erase_marker(key, 0)
        self.erasing[key] = [0, True]
        self.log("ERASE %s" % os.path.relpath(key, self.root))

    def set_erase_marker(self, key, percent):
        for f in os.listdir(os.path.dirname(key)):
            if f.startswith(os.path.basename(key) + "_Erasing_"):
                self.remove(os.path.join(os.path.dirname(key), f))
        text = "x%d" % (percent // 10) if self.fault("bad_erase_percent") else "%02d" % percent
        self.touch(key + "_Erasing_" + text)

    def advance_erases(self, folder):
        step = 0 if self.fault("stuck_erase") else 10 if self.fault("slow_erase") else 50
        for key, state in list(self.erasing.items()):
            if os.path.dirname(key) != folder:
                continue
            if state[1]:
                state[1] = False
                continue
            state[0] += step
            if state[0] >= 100:
                self.set_erase_marker(key, 0)
                for f in os.listdir(folder):
                    if f.startswith(os.path.basename(key) + "_Erasing_"):
                        self.remove(os.path.join(folder, f))
                self.touch(key + "_Erased")
                del self.erasing[key]
            else:
                self.set_erase_marker(key, state[0])

    # ---- received files ----
    def received(self, path):
        folder, name = os.path.split(path)
        size = os.path.getsize(path)
        self.log("RECV %s %d" % (os.path.relpath(path, self.root), size))
        if name == RESET_MARKER:
            self.reset(folder)
            return
        if name in OPTION_BITS or name in NO_BIT_MARKERS or name == CFG_MARKER:
            # The boot loader looks for each marker in its own folder only.
            own = "config" if name == CFG_MARKER else "bin"
            if os.path.relpath(folder, self.root) != own:
                self.log("IGNORED %s" % os.path.relpath(path, self.root))
                return
            if name in OPTION_BITS:
                self.options |= OPTION_BITS[name]
            if name == CFG_MARKER:
                self.options |= 0x00001000 if self.old_cfg_bit() else 0x00000020
            self.write_update_flags()
            return
        if not self.upload_fault("no_valid", path):
            self.touch(os.path.join(folder, os.path.splitext(name)[0] + "_Valid"))

    def old_cfg_bit(self):
        """Firmware below 1.236 reports the configuration in the older bit."""
        try:
            number = int(self.firmware.replace(".", ""))
        except ValueError:
            number = 0
        return self.args.old_cfg_bit or 0 < number < 1236

    def write_update_flags(self):
        bin_folder = os.path.join(self.root, "bin")
        for f in os.listdir(bin_folder):
            if f.startswith("UpdateFlags_"):
                self.remove(os.path.join(bin_folder, f))
        self.touch(os.path.join(bin_folder, "UpdateFlags_%08X" % self.options))
        self.log("FLAGS %08X" % self.options)

    def reset(self, folder):
        image = os.path.join(folder, self.args.image_name)
        try:
            with open(image, "rb") as f:
                head = f.read(8)
            if len(head) == 8 and not self.fault("keep_firmware"):
                self.firmware = "%.3f" % struct.unpack("<f", head[4:8])[0]
        except OSError:
            pass
        self.options = 0
        self.resets += 1
        self.write_sysinfo()
        wait = float("inf") if self.fault("no_return") else self.args.reset_seconds
        self.down_until = time.monotonic() + wait
        self.log("RESET %s" % self.firmware)

    @staticmethod
    def touch(path):
        open(path, "wb").close()

    @staticmethod
    def remove(path):
        try:
            os.remove(path)
        except OSError:
            pass


class DroppingDTPHandler(DTPHandler):
    """Closes an upload's data connection part way when asked to."""
    drop_after = 4096

    def handle_read(self):
        if self.receive and self.cmd_channel.instrument.fault("slow_store"):
            time.sleep(0.05)
        super().handle_read()
        handler = self.cmd_channel
        # A fault aimed at one (small) file cuts it at its first block.
        drop_after = 0 if handler.instrument.args.fault_file else self.drop_after
        if (self.receive and handler._stored_path
                and handler.instrument.upload_fault("drop_data", handler._stored_path)
                and self.tot_bytes_received > drop_after and not self._closed):
            self._resp = ("426 Connection closed; transfer aborted.", lambda *a: None)
            self.close()

    # The base class binds the read event to its own handle_read.
    handle_read_event = handle_read

    def send(self, data):
        handler = self.cmd_channel
        if not handler._cut_download or self.receive:
            return super().send(data)
        # Half of the first block goes out, then the connection is closed.
        handler._cut_download = False
        sent = super().send(data[:max(1, len(data) // 2)])
        self._resp = ("426 Connection closed; transfer aborted.", lambda *a: None)
        self.close()
        return sent


class SlowProducer:
    """Hands a download out in small blocks, a pause before each."""

    @staticmethod
    def install(handler, block=512, pause=1.0, release=None):
        """With release, the blocks are slow only until that file exists."""
        original = handler.push_dtp_data

        def push(data, isproducer=False, file=None, cmd=None):
            # Only the download that installed it: listings stay quick.
            handler.push_dtp_data = original
            if isproducer and hasattr(data, "more"):
                inner = data.more
                full = data.buffer_size
                data.buffer_size = block

                def more():
                    if release is not None and os.path.exists(release):
                        data.buffer_size = full
                    else:
                        time.sleep(pause)
                    return inner()

                data.more = more
            return original(data, isproducer, file, cmd)

        handler.push_dtp_data = push


class InstrumentHandler(FTPHandler):
    instrument = None
    dtp_handler = DroppingDTPHandler
    use_sendfile = False
    _store_reply = None  # None, "drop", "close" or "negative" for the running STOR
    _cut_download = False
    _stored_path = None
    _reset_after_reply = False
    auth_failed_timeout = 0.1

    def handle(self):
        if self.instrument.is_down():
            self.instrument.log("DOWN refused a connection")
            self.close()
            return
        if self.instrument.fault("no_greeting"):
            self.instrument.log("SILENT accepted a connection")
            return
        super().handle()

    @staticmethod
    def refused_form(cmd, arg):
        """Why the instrument's small server would not take the command."""
        if cmd == "CWD":
            if arg == "../":
                return None
            return "folders are changed one at a time" if (not arg or "/" in arg or arg == "..") else None
        if cmd in LISTING_COMMANDS and not arg:
            return "a listing needs a name pattern"
        if cmd in NAME_COMMANDS and "/" in arg:
            return "names are taken in the current folder only"
        return None

    def pre_process_command(self, line, cmd, arg):
        self.instrument.log("CMD " + ("PASS ****" if cmd == "PASS" else line))
        if self.authenticated and self.instrument.refused_this_time(line):
            self.instrument.log("REFUSED %s (this time)" % line)
            self.respond("550 Requested action not taken.")
            return
        why = self.refused_form(cmd, arg or "")
        if why and self.authenticated:
            self.instrument.log("REFUSED %s (%s)" % (line, why))
            self.respond("550 Path not supported.")
            return
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        # A stored file takes effect before its reply, so whoever sees the
        # reply sees the markers.
        if resp[:1] in ("4", "5"):
            self._stored_path = None
        if resp.startswith("226") and self._stored_path:
            path, self._stored_path = self._stored_path, None
            self.instrument.received(path)
            if os.path.basename(path) == RESET_MARKER:
                self._reset_after_reply = True
        if resp.startswith("226") and self._store_reply:
            mode, self._store_reply = self._store_reply, None
            self.instrument.log("REPLY %s" % mode)
            if mode == "drop":
                return
            if mode == "close":
                self.close_when_done()
                return
            resp = "451 Requested action aborted: local error in processing."
        if logfun is None:
            return super().respond(resp)
        return super().respond(resp, logfun)

    def ftp_STOR(self, file, mode="w"):
        inst = self.instrument
        if inst.fault("reset_421") and os.path.basename(file) == RESET_MARKER:
            # The request is taken by its name; the restart drops the session.
            inst.log("RECV %s 0" % os.path.relpath(file, inst.root))
            inst.reset(os.path.dirname(file))
            self.respond("421 Service not available, closing control connection.")
            self.close_when_done()
            return
        if inst.upload_fault("deny_store", file):
            self.respond("550 Access is denied")
            return
        self._store_reply = ("drop" if inst.upload_fault("no_final_reply", file) else
                             "close" if inst.upload_fault("close_after_data", file) else
                             "negative" if inst.upload_fault("negative_final_reply", file) else None)
        self._stored_path = file
        return super().ftp_STOR(file, mode)

    def ftp_DELE(self, path):
        inst = self.instrument
        if inst.fault("deny_delete"):
            self.respond("550 Access is denied")
            return
        folder, name = os.path.split(path)
        existed = os.path.exists(path)
        result = super().ftp_DELE(path) if existed else None
        if not existed:
            self.respond("550 No such file or directory.")
            return
        inst.start_erase(folder, name)
        return result

    def ftp_RETR(self, file):
        inst = self.instrument
        if inst.upload_fault("refuse_download", file):
            self.respond("451 Requested action aborted: local error in processing.")
            return
        self._cut_download = inst.upload_fault("cut_download", file)
        if self.instrument.fault("slow_download"):
            SlowProducer.install(self)
        elif inst.upload_fault("hold_download", file):
            SlowProducer.install(self, block=1, pause=0.1, release=os.path.join(inst.root, "release"))
        elif inst.upload_fault("stall_download", file) or (
                inst.resets > 0 and inst.upload_fault("stall_download_after_reset", file)):
            SlowProducer.install(self, block=1, pause=0.1)
        return super().ftp_RETR(file)

    def ftp_LIST(self, path):
        inst = self.instrument
        if inst.fault("drop_list"):
            self.respond("425 Can't open data connection.")
            if self.data_channel is not None:
                self.data_channel.close()
            return
        folder, pattern = os.path.split(path)
        inst.advance_erases(path if os.path.isdir(path) else folder)
        if not any(c in pattern for c in "*?["):
            return super().ftp_LIST(path)
        # The instrument's listing takes a name pattern.
        try:
            names = sorted(n for n in self.fs.listdir(folder) if fnmatch.fnmatch(n, pattern))
            iterator = self.fs.format_list(folder, names)
        except (OSError, FilesystemError) as err:
            self.respond("550 %s." % err)
            return None
        self.push_dtp_data(BufferedIteratorProducer(iterator), isproducer=True, cmd="LIST")
        return path

    def on_file_received(self, file):
        if self._reset_after_reply:
            self._reset_after_reply = False
            self.close_when_done()


class Authorizer(DummyAuthorizer):
    def __init__(self, instrument):
        super().__init__()
        self.instrument = instrument

    def validate_authentication(self, username, password, handler):
        if self.instrument.fault("refuse_login"):
            raise AuthenticationFailed("Login refused")
        return super().validate_authentication(username, password, handler)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True)
    p.add_argument("--trace")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user", default="admin")
    p.add_argument("--password", default="")
    p.add_argument("--firmware", default="3.005")
    p.add_argument("--model-code", default="8600")
    p.add_argument("--image-name", default="BootImage.bin")
    p.add_argument("--reset-seconds", type=float, default=2.0)
    p.add_argument("--old-cfg-bit", action="store_true")
    p.add_argument("--config-version", default="",
                   help="firmware version text in the current configuration's header")
    p.add_argument("--fault", action="append", default=[], choices=sorted(FAULTS))
    p.add_argument("--refuse-nth", action="append", default=[], metavar="COMMAND@N",
                   help="the command line COMMAND (as sent) answers 550 the Nth time only")
    p.add_argument("--fault-file", default="",
                   help="the upload faults hit only uploads of this file name")
    args = p.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    instrument = Instrument(args)
    authorizer = Authorizer(instrument)
    authorizer.add_user(args.user, args.password, instrument.root, perm="elradfmw")
    InstrumentHandler.instrument = instrument
    InstrumentHandler.authorizer = authorizer
    InstrumentHandler.banner = "Brenvik FTP service ready."
    InstrumentHandler.passive_ports = None
    if instrument.fault("pasv_wrong_address"):
        InstrumentHandler.masquerade_address = "127.0.0.2"
    server = FTPServer(("127.0.0.1", args.port), InstrumentHandler)
    server.max_cons = 16
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    instrument.log("START %s" % " ".join(sorted(instrument.faults)))
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
