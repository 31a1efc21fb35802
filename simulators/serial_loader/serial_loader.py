#!/usr/bin/python3
"""The serial models' loader on a pseudo-terminal.

Prints its banner once the program opens the port, answers the wake-up,
receives the frames (CRC-16 and block numbers checked, ACK/NAK), puts the
image together across skipped blocks and writes what it received to a file.
The line is modelled at a baud rate only when asked (benchmarks); faults are
injected on request. Every event goes to a trace file, one line each.

The first line on standard output is the path of the port to open.
"""
import argparse
import binascii
import codecs
import os
import pty
import select
import signal
import sys
import termios
import time
import tty

SOH, STX, EOT, ACK, NAK, CAN, ESC = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18, 0x1B
WAKE_BLOCK = b"LOAD"
BANNER = b"Brenvik loader 2.1\r\nSet switch 4 and press Begin\n"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--image-out", required=True)
    p.add_argument("--trace", required=True)
    p.add_argument("--wake", choices=["C", "Z"], default="C")
    p.add_argument("--baud", type=int, default=0, help="model the line at this rate")
    p.add_argument("--turnaround-ms", type=float, default=0.0)
    p.add_argument("--zero-after-255", action="store_true",
                   help="number the block after 255 as 0, as XMODEM senders do (benchmarks)")
    p.add_argument("--timeout", type=float, default=60.0, help="give up after this many seconds")
    p.add_argument("--no-esc", action="store_true", help="print the banner, then stay silent")
    p.add_argument("--esc-when", default="",
                   help="after the banner, hold the ESC until this file exists")
    p.add_argument("--vanish-after-banner", action="store_true",
                   help="print the banner, then close the line and end")
    p.add_argument("--banner-extra", default="",
                   help="extra bytes before ESC, with backslash escapes (\\x00)")
    p.add_argument("--nak-at", type=int, default=-1, help="NAK frame number K (0 = first frame)")
    p.add_argument("--nak-count", type=int, default=1)
    p.add_argument("--nak-all", action="store_true", help="NAK storm: every frame is refused")
    p.add_argument("--corrupt-ack-at", type=int, default=-1)
    p.add_argument("--lose-ack-at", type=int, default=-1)
    p.add_argument("--line-error-at", type=int, default=-1, help="noise flips a byte of frame K")
    p.add_argument("--silent-after-wake", action="store_true", help="never answer a frame")
    p.add_argument("--cancel-at", type=int, default=-1, help="send CAN CAN at frame K, then stop")
    p.add_argument("--drop-at", type=int, default=-1, help="drop the link at frame K")
    p.add_argument("--nak-eot", action="store_true")
    p.add_argument("--withhold-c", action="store_true", help="after 'Z', never send the 'C'")
    return p.parse_args()


class Loader:
    def __init__(self, args):
        self.a = args
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        self.trace_file = open(args.trace, "w", buffering=1)
        self.byte_time = 10.0 / args.baud if args.baud else 0.0
        self.line_free = 0.0
        self.buf = bytearray()
        self.image = None          # known length from the first header
        self.grown = bytearray()   # without a header (128-byte mode)
        self.pos = 0
        self.last = None
        self.expected = 1
        self.accepted = 0          # frames taken so far: the K of the faults
        self.fault_uses = {}
        self.stopped = False
        self.first_frame_at = None
        self.last_ack_at = None

    def trace(self, text):
        self.trace_file.write("%.6f %s\n" % (time.monotonic(), text))

    # ---- the line ----
    def hung_up(self):
        r = select.poll()
        r.register(self.master, select.POLLIN)
        for _, ev in r.poll(0):
            if ev & select.POLLHUP:
                return True
        return False

    def read(self, wait):
        r, _, _ = select.select([self.master], [], [], wait)
        if not r:
            return b""
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return None
        if self.byte_time:
            now = time.monotonic()
            self.line_free = max(now, self.line_free) + len(data) * self.byte_time
        return data

    def sleep_until(self, t):
        d = t - time.monotonic()
        if d > 0:
            time.sleep(d)

    def write(self, data, reply=False):
        if self.byte_time:
            start = max(time.monotonic(), self.line_free)
            if reply:
                start += self.a.turnaround_ms / 1000.0
            # The bytes reach the program once they have crossed the line.
            self.sleep_until(start + len(data) * self.byte_time)
            self.line_free = time.monotonic()
        elif reply and self.a.turnaround_ms:
            time.sleep(self.a.turnaround_ms / 1000.0)
        try:
            os.write(self.master, data)
        except OSError:
            pass

    # ---- the session ----
    def wait_for_open(self, deadline):
        while self.hung_up():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def fault(self, name, at, uses=1):
        if at < 0 or self.accepted != at:
            return False
        used = self.fault_uses.get(name, 0)
        if used >= uses:
            return False
        self.fault_uses[name] = used + 1
        return True

    def run(self):
        print(self.slave_name, flush=True)
        deadline = time.monotonic() + self.a.timeout
        if not self.wait_for_open(deadline):
            self.trace("port not used")
            return
        self.trace("opened")
        time.sleep(0.2)  # let the program set the port up
        self.read(0)
        extra = codecs.decode(self.a.banner_extra, "unicode_escape").encode("latin-1")
        self.write(BANNER + extra)
        self.trace("banner")
        if self.a.no_esc:
            self.idle(deadline)
            return
        if self.a.vanish_after_banner:
            os.close(self.master)
            self.trace("vanished")
            return
        if self.a.esc_when:
            self.hold(deadline)
        self.write(bytes([ESC]))
        if self.a.wake == "C":
            self.write(b"C")
            self.trace("wake C")
        else:
            self.write(b"Z")
            self.trace("wake Z")
            got = bytearray()
            while len(got) < len(WAKE_BLOCK) + 2 and time.monotonic() < deadline:
                d = self.read(0.5)
                if d is None:
                    return
                got += d
            self.trace("wakeblock " + got[: len(WAKE_BLOCK) + 2].hex())
            self.buf = got[len(WAKE_BLOCK) + 2:]
            time.sleep(0.05)
            self.write(b"OK")
            if self.a.withhold_c:
                self.trace("receiver C withheld")
                self.idle(deadline)
                return
            self.write(b"C")
            self.trace("receiver C")
        self.receive(deadline)

    def hold(self, deadline):
        """Until the file exists: whatever comes in, and any change of the
        line's settings meanwhile, goes to the trace."""
        settings = termios.tcgetattr(self.master)
        self.trace("holding")
        while not os.path.exists(self.a.esc_when) and time.monotonic() < deadline:
            d = self.read(0.02)
            if d:
                self.trace("held bytes=%d" % len(d))
        if termios.tcgetattr(self.master) != settings:
            self.trace("line settings changed while held")
        self.trace("released")

    def idle(self, deadline):
        while time.monotonic() < deadline:
            d = self.read(0.05)
            if d is None or (not d and self.hung_up()):
                break
        self.trace("closed")

    def receive(self, deadline):
        last_byte = time.monotonic()
        while time.monotonic() < deadline:
            if self.master is None:
                time.sleep(0.5)  # the program sees the hang-up before we go
                return
            d = self.read(0.05)
            if d is None or (not d and self.hung_up()):
                self.trace("closed")
                return
            if d:
                last_byte = time.monotonic()
                self.buf += d
            elif self.buf and time.monotonic() - last_byte > 1.0:
                self.trace("timeout partial=%d" % len(self.buf))
                self.buf.clear()
                self.reply(NAK)
            while self.buf and not self.stopped and self.master is not None:
                if not self.take_frame():
                    break
            if self.stopped and self.buf:
                self.buf.clear()
        self.trace("deadline")

    def reply(self, byte):
        self.write(bytes([byte]), reply=True)
        if byte == ACK:
            self.last_ack_at = time.monotonic()

    def take_frame(self):
        head = self.buf[0]
        if head == EOT:
            del self.buf[0]
            self.trace("eot")
            if self.a.nak_eot:
                self.reply(NAK)
                self.trace("nak eot")
                return True
            self.save()
            self.reply(ACK)
            self.trace("ack eot")
            return True
        if head not in (SOH, STX):
            del self.buf[0]
            self.trace("junk %02x" % head)
            return True
        size = 1024 if head == STX else 128
        if len(self.buf) < size + 5:
            return False
        frame = bytearray(self.buf[: size + 5])
        del self.buf[: size + 5]
        self.on_frame(frame, size)
        return True

    def on_frame(self, frame, size):
        n, cpl = frame[1], frame[2]
        if self.first_frame_at is None:
            self.first_frame_at = time.monotonic()
        if self.a.silent_after_wake:
            self.trace("ignored n=%d" % n)
            return
        if self.fault("drop", self.a.drop_at):
            self.trace("drop n=%d" % n)
            os.close(self.master)
            self.master = None
            self.stopped = True
            return
        if self.fault("cancel", self.a.cancel_at):
            self.write(bytes([CAN, CAN]), reply=True)
            self.trace("cancel n=%d" % n)
            self.stopped = True
            return
        if self.fault("noise", self.a.line_error_at):
            frame[3 + size // 2] ^= 0x5A
            self.trace("noise n=%d" % n)
        data = bytes(frame[3: 3 + size])
        crc = (frame[3 + size] << 8) | frame[4 + size]
        if (n + cpl) & 0xFF != 0xFF:
            return self.refuse(n, "number")
        if binascii.crc_hqx(data, 0) != crc:
            return self.refuse(n, "crc")
        if self.a.nak_all or self.fault("nak", self.a.nak_at, self.a.nak_count):
            return self.refuse(n, "asked")
        if n == 0 and self.expected != 0:
            self.on_header(data, size)
        elif n == self.expected:
            self.store(data)
            self.trace("frame n=%d len=%d" % (n, size))
            self.last = n
            self.expected = (0 if self.a.zero_after_255 else 1) if n == 255 else n + 1
        elif n == self.last:
            self.trace("dup n=%d" % n)
        else:
            return self.refuse(n, "sequence")
        self.accepted += 1
        self.answer(n)

    def answer(self, n):
        if self.fault("lose", self.a.lose_ack_at + 1):
            self.trace("lost ack n=%d" % n)
            return
        if self.fault("corrupt", self.a.corrupt_ack_at + 1):
            self.write(b"\x55", reply=True)
            self.trace("corrupt ack n=%d" % n)
            return
        self.reply(ACK)
        self.trace("ack n=%d" % n)

    def refuse(self, n, why):
        self.trace("nak n=%d %s" % (n, why))
        self.reply(NAK)

    def on_header(self, data, size):
        end = data.find(b"\0")
        name = data[:end].decode("latin-1") if end >= 0 else ""
        info_end = data.find(b"\0", end + 1)
        info = data[end + 1: info_end if info_end >= 0 else len(data)].decode("latin-1")
        fields = info.split()
        paragraphs = int(fields[0]) if fields else 0
        if self.image is None:
            self.image = bytearray(b"\xff" * (paragraphs * 16))
            self.pos = 0
        else:
            self.pos = len(self.image) - paragraphs * 16
        self.trace("header len=%d size=%d pos=%d name=%s info=%s" % (size, paragraphs, self.pos, name, info))

    def store(self, data):
        if self.image is None:
            self.grown += data
            return
        room = max(0, len(self.image) - self.pos)
        self.image[self.pos: self.pos + min(room, len(data))] = data[:room]
        self.pos += len(data)

    def save(self):
        out = self.image if self.image is not None else self.grown
        tmp = self.a.image_out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(out)
        os.replace(tmp, self.a.image_out)
        if self.first_frame_at is not None and self.last_ack_at is not None:
            self.trace("transfer seconds=%.6f" % (self.last_ack_at - self.first_frame_at))


def main():
    # A stop from the test ends the run through its trace's last line.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    loader = Loader(parse_args())
    try:
        loader.run()
    finally:
        loader.trace("exit")


if __name__ == "__main__":
    sys.exit(main())
