#!/usr/bin/python3
"""Writes a valid sample configuration file (archive *.BDF or restore *.BRF)
in the layout of firmware 3.005 or 3.000, with every header, block CRC,
record CRC and the file CRC as the format gives them. Register values are
made from each register's match id and the seed, so the same register holds
the same value in a 3.005 and a 3.000 sample of one seed.

usage: make_configuration.py --tables DIR --layout 3005|3000 --out FILE
                             [--version-text TEXT] [--no-archive] [--seed N]
DIR is the generated register-table folder of that version
(build/generated/register_tables/<n>).
"""
import argparse
import os
import struct
import sys
import tempfile
import time
import zlib

RECORD = struct.Struct("<II140s32s40sI40s60sIIIIfffH")
TERMINATOR = 0xFFFFFFFF

LAYOUTS = {
    3005: dict(version="3.005", version_float=3.005, info_entries=63, system=124640, network=1420,
               system_signature=0x850CFED3, network_signature=0x1A72B204, network_blocks=6),
    3000: dict(version="3.000", version_float=3.0, info_entries=62, system=124468, network=1196,
               system_signature=0x2D84E9F4, network_signature=0xBB2009E7, network_blocks=4),
}
CALIBRATION_SIZE = 49256
ARCHIVE_SIZE = 3236
SYSTEM_BASE, NETWORK_BASE, ARCHIVE_BASE = 0x800, 0x40800, 0x2E800


def crc(data, value=0xFFFFFFFF):
    """The format's CRC: reflected CRC-32 without the final inversion."""
    return (zlib.crc32(data, value ^ 0xFFFFFFFF) ^ 0xFFFFFFFF) & 0xFFFFFFFF


def stamp():
    t = time.localtime()
    return (t.tm_year << 16) | (t.tm_mon << 8) | t.tm_mday, (t.tm_hour << 24) | (t.tm_min << 16) | (t.tm_sec << 8)


def read_table(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for i in range(0, len(data) - RECORD.size + 1, RECORD.size):
        r = RECORD.unpack_from(data, i)
        if r[0] == TERMINATOR:
            break
        out.append(dict(id=r[0], match=r[1], task=r[3].rstrip(b"\0").decode(), type=r[8], offset=r[9]))
    return out


def value_of(record, seed):
    if record["type"] & 0x700 == 0x200:
        return record["id"]  # a reference to itself, translated by match id on conversion
    return ((record["match"] * 0x9E3779B1) ^ (seed * 0x85EBCA6B)) & 0xFFFFFFFF


def record_header(tag, table_number, block_word, b, c, signature, d, e, size):
    date, tod = stamp()
    head = struct.pack("<16I", tag, table_number, date, tod, 1, block_word, b, c, 0, signature, d, e, 0, 0, size, 0)
    return head[:60] + struct.pack("<I", crc(head[:60]))


def image_of(config, task_filter, base, size, header, seed):
    image = bytearray(size)
    image[0:64] = header
    blocks = []
    for r in config:
        if not task_filter(r["task"]):
            continue
        key = r["id"] & 0xFFFFFF00
        if not blocks or blocks[-1][0] != key:
            blocks.append([key, r["offset"] - 4 * (r["id"] & 0xFF) - 16, 0])
        blocks[-1][2] += 4
        struct.pack_into("<I", image, r["offset"], value_of(r, seed))
    tag = struct.unpack_from("<I", header)[0]
    date, tod = stamp()
    for n, (key, first, length) in enumerate(blocks, 1):
        struct.pack_into("<4I", image, first, tag + n, date, tod, length)
        struct.pack_into("<I", image, first + 16 + length, crc(bytes(image[first:first + 16 + length])))
    return image


def put_collections(image, collection):
    for r in collection:
        length = (r["type"] & 0xFFF) - 1024
        if length == 2048:
            for n in range(128):
                label = f"S{r['match'] >> 15 & 0xF}_{n + 1:03d}".encode()
                image[r["offset"] + 16 * n:r["offset"] + 16 * n + len(label)] = label
        else:
            label = f"L{r['match']:08X}".encode()[:length - 1]
            image[r["offset"]:r["offset"] + len(label)] = label


def build(args):
    layout = LAYOUTS[args.layout]
    table_number = args.layout
    config = read_table(os.path.join(args.tables, "ConfigList.bin"))
    collection = read_table(os.path.join(args.tables, "CollectionList.bin"))
    is_network = lambda t: t == "Network Manager"
    is_archive = lambda t: t == "Archive Manager"

    system = image_of(config, lambda t: not is_network(t) and not is_archive(t), SYSTEM_BASE, layout["system"],
                      record_header(0xFFFA5000, table_number, 0x07150220, 0x00050000, 0x00050000,
                                    layout["system_signature"], 14024, 0x0057011D, layout["system"]), args.seed)
    put_collections(system, collection)
    calibration = bytearray(CALIBRATION_SIZE)
    calibration[0:64] = record_header(0xFFFB5000, table_number, 0, 0x0005000D, 0x0005000B, 0x83EF1403, 232, 0,
                                      CALIBRATION_SIZE)
    for at in range(64, CALIBRATION_SIZE, 4):
        struct.pack_into("<I", calibration, at, (at * 2654435761 + args.seed) & 0xFFFFFFFF)
    archive = image_of(config, is_archive, ARCHIVE_BASE, ARCHIVE_SIZE,
                       record_header(0xFFFE5000, table_number, 5, 0x00050000, 0x00050000, 0x03CFB469, 0, 0x00180000,
                                     ARCHIVE_SIZE), args.seed)
    network = image_of(config, is_network, NETWORK_BASE, layout["network"],
                       record_header(0xFFFC5000, table_number, layout["network_blocks"], 0x00050000, 0x00050000,
                                     layout["network_signature"], 0, 0, layout["network"]), args.seed)

    entries = layout["info_entries"]
    values = [(i * 7 + args.seed) & 0xFFFFFFFF for i in range(entries)]
    values[0], values[1] = struct.unpack("<2I", b"B8600-G1")
    values[10] = struct.unpack("<I", struct.pack("<f", layout["version_float"]))[0]
    info = struct.pack("<3I", entries, 16, 8) + b"".join(struct.pack("<2I", i, v) for i, v in enumerate(values))

    records = [(0, 8, 0x2000, info), (0, 0, 0x1, system), (4, 0, 0x20, calibration)]
    if not args.no_archive:
        records.append((0, 10, 0x1, archive))
    records.append((0, 9, 0x1, network))

    version_text = (args.version_text if args.version_text is not None else layout["version"]).encode()
    date, tod = stamp()
    header = bytearray(163)
    header[0:4] = b"bdf\0"
    struct.pack_into("<HBBB", header, 4, 163, 2, 3, 1)
    header[9:9 + 8] = b"B8600-G1"
    header[29:29 + min(len(version_text), 20)] = version_text[:20]
    struct.pack_into("<II", header, 49, date, tod)
    for i in range(50):
        struct.pack_into("<H", header, 57 + 2 * i, (0x1000 + i * 3 + args.seed) & 0xFFFF)
    struct.pack_into("<H", header, 157, 1)
    struct.pack_into("<I", header, 159, crc(bytes(header[:159])))

    mask = 0
    for _, _, bit, _ in records:
        mask |= bit
    total = 130 + sum(len(d) + 14 for *_, d in records)
    device = struct.pack("<I16xI100xH", total, mask, len(records))
    body = bytearray(device)
    for kind, sub, _, data in records:
        group = struct.pack("<IBBI", len(data) + 14, kind, sub, len(data))
        body += group + data + struct.pack("<I", crc(bytes(data), crc(group)))
    return bytes(header) + bytes(body) + struct.pack("<II", crc(bytes(body)), 0xFFEEDDCC)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tables", required=True)
    p.add_argument("--layout", type=int, choices=sorted(LAYOUTS), required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--version-text")
    p.add_argument("--no-archive", action="store_true")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args(argv[1:])
    data = build(args)
    folder = os.path.dirname(os.path.abspath(args.out))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".sample-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
