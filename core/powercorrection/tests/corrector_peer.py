"""Reads the receiver (.rcor) and power (.pcor) corrector files the program writes with Python's
struct module, as the file layout describes them, and writes files the same way for the program
to read back.

usage: corrector_peer.py <dump program>
"""
import datetime
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from(">" + fmt, self.data, self.at)
        self.at += struct.calcsize(">" + fmt)
        return values if len(values) > 1 else values[0]

    def qstring(self):
        n = self.take("I")
        if n == 0xFFFFFFFF:
            return None
        text = self.data[self.at:self.at + n].decode("utf-16-be")
        self.at += n
        return text

    def qdatetime(self):
        julian_day, msecs, spec = self.take("qIb")
        # Julian day 2440588 is 1970-01-01; spec 1 is UTC.
        return julian_day, msecs, spec


def qstring(text):
    raw = text.encode("utf-16-be")
    return struct.pack(">I", len(raw)) + raw


def check_rcor(path, failures):
    r = Reader(Path(path).read_bytes())
    expect = {
        "tag": (r.qstring(), "UserReceiverCorrectionData"),
        "version": (r.take("b"), 1),
        "name": (r.qstring(), "Receiver cal \u00b5"),
        "vna": (r.qstring(), "hb6382 #00001234"),
        "sensor": (r.qstring(), "00000101"),
    }
    julian_day, msecs, spec = r.qdatetime()
    expect["date"] = ((julian_day, msecs, spec),
                      (datetime.date(2024, 3, 5).toordinal() + 1721425, ((6 * 60 + 7) * 60 + 8) * 1000 + 9, 1))
    expect["axis"] = (r.take("b"), 0)
    expect["enabled"] = (r.take("?"), True)
    tables = {}
    for receiver in ("R", "T"):
        for _ in range(r.take("i")):
            port, n = r.take("ii")
            xs = [r.take("d") for _ in range(n)]
            values = [complex(*r.take("dd")) for _ in range(n)]
            tables[(receiver, port)] = list(zip(xs, values))
    expect["tables"] = (tables, {("R", 0): [(3e9, 2 + 0j)],
                                 ("R", 2): [(1e9, 1.5 - 0.25j), (2e9, 0.5 + 0.125j)]})
    expect["length"] = (r.at, len(r.data))
    for key, (ours, wanted) in expect.items():
        if ours != wanted:
            failures.append(f"rcor {key}: file {ours!r}, expected {wanted!r}")


def check_pcor(path, msecs, failures):
    r = Reader(Path(path).read_bytes())
    expect = {
        "tag": (r.qstring(), "UserPowerCorrectionData"),
        "version": (r.take("b"), 2),
        "name": (r.qstring(), None),  # the manager names no record: a null string
        "vna": (r.qstring(), "hb6382 #00001234"),
        "sensor": (r.qstring(), "00000101"),
        "date": (r.take("q"), msecs),
        "axis": (r.take("b"), 1),
    }
    tables = {}
    for _ in range(r.take("i")):
        port, n = r.take("ii")
        tables[port] = [r.take("dd") for _ in range(n)]
    expect["tables"] = (tables, {1: [(1e9, -0.75)], 3: [(-10.0, 0.5), (0.0, 1.25)]})
    expect["length"] = (r.at, len(r.data))
    for key, (ours, wanted) in expect.items():
        if ours != wanted:
            failures.append(f"pcor {key}: file {ours!r}, expected {wanted!r}")


def write_files(folder):
    rcor = qstring("UserReceiverCorrectionData") + struct.pack(">b", 1) + qstring("peer") + qstring("")
    rcor += qstring("s") + struct.pack(">qIb", 2460000, 1000, 1) + struct.pack(">b?", 0, True)
    rcor += struct.pack(">i", 0)
    rcor += struct.pack(">i", 1) + struct.pack(">ii", 3, 2) + struct.pack(">dd", 1e9, 2e9)
    rcor += struct.pack(">dddd", 1.0, 2.0, -3.0, 0.5)
    pcor = qstring("UserPowerCorrectionData") + struct.pack(">b", 2) + qstring("peer") + qstring("")
    pcor += qstring("s") + struct.pack(">qbi", 1234567, 0, 1) + struct.pack(">ii", 0, 2)
    pcor += struct.pack(">dddd", 1e9, 0.25, 2e9, 0.5)
    (folder / "peer.rcor").write_bytes(rcor)
    (folder / "peer.pcor").write_bytes(pcor)


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        folder = Path(temp)
        lines = subprocess.run([program, "write", temp], capture_output=True, text=True, check=True).stdout
        msecs = int(lines.split()[1])
        check_rcor(folder / "receiver.rcor", failures)
        check_pcor(folder / "power.pcor", msecs, failures)
        write_files(folder)
        read = subprocess.run([program, "read", str(folder / "peer.rcor"), str(folder / "peer.pcor")],
                              capture_output=True, text=True, check=True).stdout.splitlines()
        wanted = ["rcor peer|" + str((2460000 - 2440588) * 86400000 + 1000) + "|0|1",
                  "T 3 1000000000 1 2", "T 3 2000000000 -3 0.5",
                  "pcor peer|1234567|0", "P 0 1000000000 0.25", "P 0 2000000000 0.5"]
        if read != wanted:
            failures.append(f"read back {read!r}, expected {wanted!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
