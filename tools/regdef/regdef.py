#!/usr/bin/python3
"""Expands the compact register description into the binary tables of one
firmware version and an assembly file that lays each table out read-only,
followed by its element count.

usage: regdef.py DESCRIPTION SMALL_TABLES VERSION OUTDIR [--stats]
"""
import os
import struct
import sys
import tomllib

RECORD = struct.Struct("<II140s32s40sI40s60sIIIIfffH")
COMMAND = struct.Struct("<H120s")
SLAVE_STRUCTURE = struct.Struct("<H60s60s")
OVERRIDE = struct.Struct("<I60s")
assert RECORD.size == 354 and COMMAND.size == 122 and SLAVE_STRUCTURE.size == 122 and OVERRIDE.size == 64

TERMINATOR = 0xFFFFFFFF
HIGH_BIT = 0x80000000
BLOCK_HEADER = 16
BLOCK_CRC = 4
RECORD_HEADER = 64
CALIBRATION_FIRST_VALUE = 236
CALIBRATION_BLOCK_GAP = 1808
NETWORK_TASK = 5
ARCHIVE_TASK = 6
COLLECTION_TASK = 6
SLAVE_DEVICE = (4, 15)

LIST_NAMES = ["CommandList", "SlaveStructureList", "OverrideList", "ConfigList", "CalibrList",
              "CollectionList", "RefList", "NotLegalRelevantCollection"]


class DescriptionError(Exception):
    pass


def text(value, width, what):
    data = value.encode("ascii")
    if len(data) >= width:
        raise DescriptionError(f"{what} '{value}' does not fit {width} bytes with its terminator")
    return data


def make_id(task, cls, instance, group, item):
    return (task << 28) | (cls << 20) | (instance << 12) | (group << 8) | item


def special_labels(name, description):
    if name == "@unit_selection":
        return ["Units Selection"] + description["unit_categories"]
    if name == "@verification":
        return (["Index"] + [f"Test Point {n}" for n in range(1, 26)] +
                [f"As Left {n}" for n in range(1, 17)] + [f"As Found {n}" for n in range(1, 17)])
    if name == "@data_stale":
        return (["Index"] + [f"Query Status {n}" for n in range(1, 18)] +
                ["Data Stale 1 32", "Data Stale 33 64", "Data Stale 65 96", "Data Stale 97 128"])
    if name == "@r64":
        return ["Index"] + [f"R {n}" for n in range(1, 65)]
    raise DescriptionError(f"unknown label list {name}")


def group_labels(group, description):
    labels = group.get("labels", [])
    if len(labels) == 1 and labels[0].startswith("@"):
        return special_labels(labels[0], description)
    return labels


def label_and_ident(labels, details, item):
    if "label" in details:
        label = details["label"]
        ident = details.get("ident", label.replace(" ", ""))
    elif item < len(labels):
        label, _, ident = labels[item].partition("|")
        ident = ident or label.replace(" ", "")
    elif item == 0:
        label, ident = "Index", "Index"
    else:
        label, ident = f"Register {item}", f"Register{item}"
    return label, ident


def match_id(task, cls_number, cls_match, group, instance_field, item):
    match = dict(cls_match)
    match.update(group.get("match", {}))
    mcls = match.get("class", cls_number)
    mgroup = match.get("group", group["number"])
    mitem = item
    if "item_shift" in match and item >= match.get("from", 0):
        mitem = item + match["item_shift"]
    if "rotate" in match:
        first, last, k = match["rotate"]
        if first <= item <= last:
            span = last - first + 1
            mitem = first + (item - first - k) % span
    return make_id(task, mcls, instance_field, mgroup, mitem)


def generic_limits(item, type_code):
    if type_code & 0x700 == 0x100:
        return (float(item % 8) * 0.5, 0.0, 1000.0 * (1 + item % 5))
    return (float(item % 4), 0.0, float(10 + item))


class Version:
    def __init__(self, description, small, number):
        self.d = description
        self.small = small
        self.number = number
        self.key = f"version_{number}"
        if self.key not in description:
            raise DescriptionError(f"no version {number} in the description")
        self.is_3000 = number == 3000

    def pick(self, table, name, default=None):
        if self.is_3000 and f"{name}_3000" in table:
            return table[f"{name}_3000"]
        return table.get(name, default)


def build_registers(version):
    d = version.d
    tasks = {t[0]: (t[1], t[2]) for t in d["tasks"]}
    config, ref, calib_blocks = [], [], {}
    offsets = {"system": RECORD_HEADER, "network": RECORD_HEADER, "archive": RECORD_HEADER}
    classes = sorted(d["class"], key=lambda c: (c["task"], c["number"]))
    for cls in classes:
        task = cls["task"]
        task_name, task_short = tasks[task]
        instances = cls.get("instances", 0)
        groups = [g for g in cls["groups"] if not (version.is_3000 and g.get("absent_3000"))]
        groups.sort(key=lambda g: version.pick(g, "number"))
        for group in groups:
            gnumber = version.pick(group, "number")
            gname = version.pick(group, "name")
            gident = gname.replace(" ", "")
            count = version.pick(group, "items")
            labels = group_labels(group, d)
            details = {n: v for n, v in group.get("item", [])}
            kind = group["table"]
            for instance in range(1, max(instances, 1) + 1):
                block = []
                for item in range(count):
                    det = details.get(item, {})
                    label, ident = label_and_ident(labels, det, item)
                    symbol = f"m32_{task_short}_{cls['short']}"
                    if instances:
                        symbol += f"_{instance}"
                    symbol += f"_{gident}_{ident}"
                    rid = make_id(task, cls["number"], instance, gnumber, item)
                    mid = match_id(task, cls["number"], cls.get("match", {}), group, instance, item)
                    if "type" in det:
                        type_code = version.pick(det, "type")
                    elif item == 0:
                        type_code = group.get("index_type", 0)
                    else:
                        type_code = group.get("type", 0)
                    retyped = group.get("retyped_3000")
                    if version.is_3000 and retyped and retyped[0] <= item <= retyped[1]:
                        type_code ^= 0x100
                    flags = det.get("flags", group.get("flags", cls["flags"]))
                    high = group.get("high", False)
                    if high is True or (high is not False and item < high):
                        flags |= HIGH_BIT
                    aw = group.get("aw", 0) if item < group.get("aw_items", count) else 0
                    limits = (0.0, 0.0, 0.0)
                    if kind == "config":
                        if "limits" in det:
                            limits = tuple(version.pick(det, "limits"))
                        elif 1 <= item <= group.get("valued", 0) and type_code & 0x700 != 0x200:
                            limits = generic_limits(item, type_code)
                    slave = 0
                    if kind == "config" and (task, cls["number"]) == SLAVE_DEVICE and "slave" in group:
                        rule = group["slave"]
                        if "slave" in det:
                            slave = det["slave"]
                        elif item == 0:
                            slave = 0
                        elif item >= rule.get("missing_from", 1 << 16):
                            slave = 0x0000FFFF
                        else:
                            first = rule["base"] + 2 * item
                            second = first + 1 if type_code & 0x700 == 0x100 else 0
                            slave = (second << 16) | first
                    rec = dict(RegisterId=rid, MatchId=mid, SymbolName=symbol, TaskName=task_name,
                               ClassName=cls["name"], Instance=instance if instances else 0,
                               GroupName=gname, Label=label, TypeCode=type_code, ImageOffset=0,
                               SlaveRegisters=slave, AttributeFlags=flags, DefaultValue=limits[0],
                               MinimumValue=limits[1], MaximumValue=limits[2], AttributeWord=aw)
                    block.append(rec)
                if kind == "config":
                    image = ("network" if task == NETWORK_TASK else
                             "archive" if task == ARCHIVE_TASK else "system")
                    offset = offsets[image] + BLOCK_HEADER
                    for rec in block:
                        rec["ImageOffset"] = offset
                        offset += 4
                    offsets[image] = offset + BLOCK_CRC
                    config.extend(block)
                else:
                    ref.extend(block)
                    if kind == "calib":
                        calib_blocks[(cls["number"], group["number"], instance)] = block
    return config, ref, calib_blocks, offsets["system"]


def build_calibration(calib_blocks):
    # Input Block calibration, flow run calibration, then input verification.
    order = sorted(calib_blocks, key=lambda k: ({(4, 2): 0, (8, 6): 1, (4, 3): 2}[(k[0], k[1])], k[2]))
    table, offset = [], CALIBRATION_FIRST_VALUE
    for key in order:
        for rec in calib_blocks[key]:
            copy = dict(rec)
            copy["ImageOffset"] = offset
            offset += 4
            table.append(copy)
        offset += CALIBRATION_BLOCK_GAP
    return table


def expand_names(names):
    out = []
    for name in names:
        words = name.split(" ")
        ranged = [i for i, w in enumerate(words) if ".." in w]
        if not ranged:
            out.append(name)
            continue
        i = ranged[0]
        first, last = (int(x) for x in words[i].split(".."))
        for n in range(first, last + 1):
            out.append(" ".join(words[:i] + [str(n)] + words[i + 1:]))
    return out


def build_collections(version, offset):
    d = version.d
    task_name, task_short = {t[0]: (t[1], t[2]) for t in d["tasks"]}[COLLECTION_TASK]
    table = []
    for col in sorted(d["collection"], key=lambda c: c["number"]):
        for n, name in enumerate(expand_names(col["names"])):
            cid = (COLLECTION_TASK << 28) | (col["number"] << 20) | ((n * col["step"]) << 8)
            flags = 0x2 | (0 if n < col.get("low_flags_count", 0) else HIGH_BIT)
            table.append(dict(RegisterId=cid, MatchId=cid,
                              SymbolName=f"m32_{task_short}_{col['short']}_{name.replace(' ', '')}",
                              TaskName=task_name, ClassName=col["name"], Instance=0, GroupName=name,
                              Label="0", TypeCode=1024 + col["length"], ImageOffset=offset,
                              SlaveRegisters=0, AttributeFlags=flags, DefaultValue=0.0,
                              MinimumValue=0.0, MaximumValue=0.0, AttributeWord=0))
            offset += col["length"]
    return table


def pack_record(rec):
    return RECORD.pack(rec["RegisterId"], rec["MatchId"], text(rec["SymbolName"], 140, "symbol"),
                       text(rec["TaskName"], 32, "task"), text(rec["ClassName"], 40, "class"),
                       rec["Instance"], text(rec["GroupName"], 40, "group"),
                       text(rec["Label"], 60, "label"), rec["TypeCode"], rec["ImageOffset"],
                       rec["SlaveRegisters"], rec["AttributeFlags"], rec["DefaultValue"],
                       rec["MinimumValue"], rec["MaximumValue"], rec["AttributeWord"])


def register_table(records):
    return b"".join(pack_record(r) for r in records) + RECORD.pack(
        TERMINATOR, 0, b"", b"", b"", 0, b"", b"", 0, 0, 0, 0, 0.0, 0.0, 0.0, 0), len(records)


def small_tables(version):
    s = version.small
    commands = [c for c in s["commands"] if not (version.is_3000 and len(c) > 2 and c[2] == "3005")]
    return {
        "CommandList": (b"".join(COMMAND.pack(c[0], text(c[1], 120, "command")) for c in commands),
                        len(commands)),
        "SlaveStructureList": (b"".join(SLAVE_STRUCTURE.pack(c, text(n, 60, "structure"), text(k, 60, "kind"))
                                        for c, n, k in s["slave_structures"]), len(s["slave_structures"])),
        "OverrideList": (b"".join(OVERRIDE.pack(i, text(l, 60, "override")) for i, l in s["overrides"]),
                         len(s["overrides"])),
        "NotLegalRelevantCollection": (b"".join(struct.pack("<I", i) for i in s["not_legally_relevant"]),
                                       len(s["not_legally_relevant"])),
    }


def build(description, small, number):
    version = Version(description, small, number)
    config, ref, calib_blocks, system_end = build_registers(version)
    tables = small_tables(version)
    tables["ConfigList"] = register_table(config)
    tables["CalibrList"] = register_table(build_calibration(calib_blocks))
    tables["CollectionList"] = register_table(build_collections(version, system_end))
    tables["RefList"] = register_table(ref)
    return tables, (config, ref)


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def assembly(number, outdir):
    lines = ["# Generated by regdef.py: register tables of one firmware version.",
             '\t.section .note.GNU-stack,"",@progbits']
    for name in LIST_NAMES:
        sym = f"tq_regs_{number}_{name}"
        path = os.path.abspath(os.path.join(outdir, f"{name}.bin"))
        lines += [f'\t.section .rodata.{sym},"a",@progbits', "\t.balign 4",
                  f"\t.globl {sym}", f"\t.hidden {sym}", f"\t.type {sym}, @object",
                  f"{sym}:", f'\t.incbin "{path}"', f"\t.size {sym}, . - {sym}", "\t.balign 4",
                  f"\t.globl {sym}Size", f"\t.hidden {sym}Size", f"\t.type {sym}Size, @object",
                  f"{sym}Size:", f"\t.long {{count_{name}}}", f"\t.size {sym}Size, 4"]
    return "\n".join(lines) + "\n"


def stats(config, ref):
    def by(records, key):
        out = {}
        for r in records:
            out[key(r)] = out.get(key(r), 0) + 1
        return out
    print("config", len(config), by(config, lambda r: r["TaskName"]))
    print("ref", len(ref), by(ref, lambda r: r["TaskName"]))
    print("config match differs", sum(r["MatchId"] != r["RegisterId"] for r in config))
    print("config all-zero limits", sum(r["DefaultValue"] == r["MinimumValue"] == r["MaximumValue"] == 0 for r in config))
    print("ref high", sum(bool(r["AttributeFlags"] & HIGH_BIT) for r in ref))
    print("config high", sum(bool(r["AttributeFlags"] & HIGH_BIT) for r in config))
    print("aw", sum(r["AttributeWord"] != 0 for r in config + ref))


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        description = tomllib.load(f)
    with open(argv[2], "rb") as f:
        small = tomllib.load(f)
    number, outdir = int(argv[3]), argv[4]
    try:
        tables, (config, ref) = build(description, small, number)
    except DescriptionError as e:
        print(f"regdef: {e}", file=sys.stderr)
        return 1
    os.makedirs(outdir, exist_ok=True)
    counts = {}
    for name in LIST_NAMES:
        data, count = tables[name]
        write_if_changed(os.path.join(outdir, f"{name}.bin"), data)
        counts[f"count_{name}"] = count
    write_if_changed(os.path.join(outdir, f"tables_{number}.S"),
                     assembly(number, outdir).format(**counts).encode())
    if "--stats" in argv:
        stats(config, ref)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
