"""The program's resident memory with its window on a display (software-rendered; run it under a
virtual display of 1280 x 800, as bench/run.sh does), fresh and back at one trace after cycles of
280 traces over 64 diagrams, sweeps held. A cycle reaches the 280 traces as a user does (28 traces
split into 64 diagrams, a new trace each, and back three times, then into 64 again), goes back to one
diagram and removes the other traces; the window then comes to rest and gives back what the views
that went held. With --idle, the processor share of the whole program over that many idle seconds
with its one trace sweeping, fresh and after the last cycle. With --prefix, the program runs under
that command (a heap profiler, say), and with --kill it is killed at the end, so that the profile
holds what was still allocated then (two runs of different cycle counts compared give what the cycles
between added). With --traces-first each cycle removes the 279 traces (or the 64 with markers) before it goes
back to one diagram, so that the diagram that stays receives none. With --mappings, where the resident memory
lies, fresh and after each cycle (the main heap, the other anonymous mappings, the script engine's,
the libraries' pages, shared memory, the stacks), and at the end the mappings that grew most since fresh, each by its
address in the process. With --arenas, what each arena of the C library's allocator holds, fresh
and after each cycle: the memory it maps, its free chunks and what its allocations hold (the
allocator's own report, asked of the program through gdb, which briefly stops it), so that the
resident pages of a heap can be told apart into live allocations and free pages kept between them;
with both, the main heap's resident pages beside its allocations, that is the free pieces of pages
that lie between live allocations, which no trim can give back. With --settle, each figure after a
cycle is read that many seconds later, once the window is at rest again (whether the program gives
back more on its own later). With --trim-check, after each figure the allocator's trim is called in
the program through gdb and the figure read again: what the program's own trim left that the
allocator could still give back. With --mixed, each cycle makes different large changes in a row, the figures read after each: the
split cycle, then 64 traces at 100,001 points swept and back to one at 201, then 65 traces with
markers over 64 diagrams and back; --changes names them, and their order (split, points, markers
by commas). With --offscreen, the program runs without a display, and with
--sweeping its trace sweeps through the cycles, as the diagram benchmark runs it.
Usage: split_cycles_memory.py <path to zadudo> [--cycles N, default 8] [--idle SECONDS]
       [--prefix "command"] [--kill] [--traces-first] [--mappings] [--arenas] [--settle SECONDS]
       [--trim-check] [--mixed] [--changes split,points,markers] [--offscreen] [--sweeping]"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_load import await_ready, free_port, load_percent, stop  # noqa: E402
from clients_during_changes import await_window_at_rest, settled, split_into_280_traces  # noqa: E402
from program_session import Client, program_environment, resident_memory  # noqa: E402


def start_shown(program_path, home, prefix, offscreen=False):
    env = (program_environment(home) if offscreen else
           program_environment(home, LIBGL_ALWAYS_SOFTWARE="1", QSG_RHI_BACKEND="opengl", QT_QPA_PLATFORM=None))
    port = free_port()
    program = subprocess.Popen(
        shlex.split(prefix) + [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
                               "--socket-port", str(port)],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return program, port


def program_pid(launcher, prefix, program_path, home):
    """The program's own process: the launcher, or the one a prefix command started (of the
    program's name, with `home` as its HOME)."""
    if not prefix:
        return launcher.pid
    name = os.path.basename(program_path)[:15]
    until = time.monotonic() + 60
    while time.monotonic() < until:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    ours = f"HOME={home}".encode() in environ.read().split(b"\0")
            except OSError:
                continue
            if text[text.index("(") + 1:text.rindex(")")] == name and ours:
                return int(entry)
        time.sleep(0.2)
    raise RuntimeError("the program's process was not found")


def mib(pid):
    return resident_memory(pid) / 2**20


MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+ *(.*)$")


def mappings(pid):
    """The process's mappings, each as (start, size in KiB, permissions, name) with its resident KiB."""
    found = {}
    key = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            header = MAPPING.match(line)
            if header:
                start, end = int(header.group(1), 16), int(header.group(2), 16)
                key = (start, (end - start) // 1024, header.group(3), header.group(4).strip())
                found[key] = 0
            elif line.startswith("Rss:") and key is not None:
                found[key] = int(line.split()[1])
    return found


def kind(mapping):
    """What a mapping holds, by its name."""
    name = mapping[3]
    if name == "[heap]":
        return "main heap"
    if name == "":
        return "anonymous"
    if name.startswith("[stack"):
        return "stacks"
    if name.startswith("/memfd:JS"):
        return "script engine"
    if name.startswith("/SYSV") or name.startswith("/dev/shm") or name.startswith("/memfd:"):
        return "shared"
    if name.startswith("["):
        return "other"
    return "libraries" if ".so" in os.path.basename(name) else "files"


def kind_totals(pid):
    """The resident MiB of each kind of mapping, by kind."""
    totals = {}
    for mapping, resident in mappings(pid).items():
        totals[kind(mapping)] = totals.get(kind(mapping), 0) + resident / 1024
    return totals


def mapping_kinds(pid):
    """The resident MiB of each kind of mapping."""
    totals = kind_totals(pid)
    order = ["main heap", "anonymous", "script engine", "libraries", "files", "shared", "stacks", "other"]
    return ", ".join(f"{name} {totals[name]:.1f}" for name in order if name in totals) + " MiB"


def grown_mappings(before, after, count=12):
    """The mappings whose resident memory grew most between two readings (a mapping known by its
    address, whatever its size then), in lines."""
    def by_start(found):
        return {key[0]: (key, resident) for key, resident in found.items()}
    then, now = by_start(before), by_start(after)
    grown = sorted(((now[start][1] - then.get(start, (None, 0))[1], start) for start in now), reverse=True)[:count]
    lines = []
    for more, start in grown:
        if more <= 0:
            continue
        key, resident = now[start]
        lines.append(f"  {more / 1024:+.1f} MiB at {start:x} ({key[1] / 1024:.1f} MiB {key[2]} {key[3] or '-'}, "
                     f"{resident / 1024:.1f} MiB resident)")
    return lines


def call_in_program(pid, *calls):
    """Calls C functions in the program through gdb (which stops it meanwhile); what gdb said."""
    commands = []
    for call in calls:
        commands += ["-ex", f"call {call}"]
    return subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx"] + commands, capture_output=True, text=True)


def arenas(pid, folder, main_heap_mib=None):
    """What the allocator's arenas hold, as it reports it (malloc_info, called in the program through
    gdb): a line for each arena whose allocations hold 1 MiB or more, and one for the chunks mapped on
    their own; given the main heap's resident MiB, a line for the free pieces of pages its live
    allocations leave resident (its resident pages beside the main arena's allocations)."""
    report = os.path.join(folder, f"arenas-{time.monotonic_ns()}.xml")
    asked = call_in_program(pid, f'(int)malloc_info(0, (void*)fopen("{report}", "w"))', "(int)fflush(0)")
    if not os.path.exists(report):
        return [f"  (no report: gdb said {asked.stderr.strip()[-200:]})"]
    with open(report) as file:
        text = file.read()
    lines = []
    for number, body in re.findall(r'<heap nr="(\d+)">(.*?)</heap>', text, re.S):
        mapped = int(re.search(r'<system type="current" size="(\d+)"', body).group(1))
        fast = int(re.search(r'<total type="fast" count="\d+" size="(\d+)"', body).group(1))
        chunks, rest = re.search(r'<total type="rest" count="(\d+)" size="(\d+)"', body).groups()
        held = mapped - fast - int(rest)
        if held >= 2**20:
            lines.append(f"  arena {number}: {mapped / 2**20:.1f} MiB mapped, {(fast + int(rest)) / 2**20:.1f} MiB "
                         f"free in {chunks} chunks, {held / 2**20:.1f} MiB allocated")
        if number == "0" and main_heap_mib is not None:
            lines.append(f"  main heap: {main_heap_mib - held / 2**20:.1f} MiB of free pieces of pages resident "
                         f"between its live allocations")
    count, size = re.findall(r'<total type="mmap" count="(\d+)" size="(\d+)"', text)[-1]
    lines.append(f"  chunks mapped on their own: {count}, {int(size) / 2**20:.1f} MiB")
    return lines


def idle_share(pid, seconds, vna, sweeping=False):
    """The whole program's processor share over `seconds` with its trace sweeping (after two to
    settle), then held again unless it sweeps throughout, and its busiest threads' shares."""
    vna.write("INIT1:CONT ON")
    assert settled(vna)
    time.sleep(2)
    share, threads = load_percent(pid, seconds)
    if not sweeping:
        vna.write("INIT1:CONT OFF")
        assert settled(vna)
    return f"{share:.0f} % [{threads}]"


def back_at_rest(vna, pid, commands, sweeping=False):
    """Each command in turn, each complete and the window at rest after it."""
    for command in commands:
        vna.write(command)
        assert settled(vna), command
        await_window_at_rest(pid, sweeping=sweeping)


def large_points(vna, pid, sweeping=False):
    """64 traces at 100,001 points, swept twice on the bus trigger, then one trace at 201 points
    swept again, and the channel held (or sweeping) as before."""
    back_at_rest(vna, pid, ["TRIG:SOUR BUS;:INIT1:CONT ON", "SENS1:SWE:POIN 100001", "CALC1:PAR:COUN 64"])
    for _ in range(2):
        assert vna.query("TRIG:SING;*OPC?") == "1"
    back_at_rest(vna, pid, ["CALC1:PAR:COUN 1", "SENS1:SWE:POIN 201"])
    assert vna.query("TRIG:SING;*OPC?") == "1"
    back_at_rest(vna, pid, ["TRIG:SOUR INT;:INIT1:CONT " + ("ON" if sweeping else "OFF")], sweeping)


def diagrams_with_markers(vna, pid, traces_first=False, sweeping=False):
    """Two traces with markers split into 64 diagrams (a new trace each), two markers on every one
    of the 65 traces, then back to one diagram and one trace without markers (the other traces
    removed first with `traces_first`)."""
    vna.write("CALC1:PAR:COUN 2;:CALC1:TRAC1:MARK1 ON;:CALC1:TRAC1:MARK1:X 2e9;:CALC1:TRAC2:MARK1 ON")
    back_at_rest(vna, pid, ["DISP:WIND1:SPL 64"], sweeping)
    count = int(vna.query("CALC1:PAR:COUN?"))
    for trace in range(1, count + 1):
        vna.write(f"CALC1:TRAC{trace}:MARK1 ON;:CALC1:TRAC{trace}:MARK2 ON")
    assert settled(vna)
    await_window_at_rest(pid, sweeping=sweeping)
    back = ["CALC1:PAR:COUN 1", "DISP:WIND1:SPL 1"] if traces_first else ["DISP:WIND1:SPL 1", "CALC1:PAR:COUN 1"]
    back_at_rest(vna, pid, back + ["CALC1:TRAC1:MARK1 OFF;:CALC1:TRAC1:MARK2 OFF"], sweeping)


def cycle(vna, pid, traces_first=False, sweeping=False):
    split_into_280_traces(vna)
    assert vna.query("CALC1:PAR:COUN?") == "280"
    for command in (["CALC1:PAR:COUN 1", "DISP:WIND1:SPL 1"] if traces_first
                    else ["DISP:WIND1:SPL 1", "CALC1:PAR:COUN 1"]):
        vna.write(command)
        assert settled(vna)
        await_window_at_rest(pid, sweeping=sweeping)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--cycles", type=int, default=8)
    parser.add_argument("--idle", type=float, default=0.0)
    parser.add_argument("--prefix", default="")
    parser.add_argument("--kill", action="store_true")
    parser.add_argument("--traces-first", action="store_true",
                        help="remove the 279 traces before going back to one diagram")
    parser.add_argument("--mappings", action="store_true",
                        help="where the resident memory lies, fresh and after each cycle")
    parser.add_argument("--arenas", action="store_true",
                        help="what the allocator's arenas hold, fresh and after each cycle (uses gdb)")
    parser.add_argument("--settle", type=float, default=0.0,
                        help="seconds to wait after each cycle (and for the window's rest again) before its figures")
    parser.add_argument("--trim-check", action="store_true",
                        help="after each figure, the allocator's trim called in the program (uses gdb) and the "
                             "figure read again")
    parser.add_argument("--mixed", action="store_true",
                        help="each cycle makes different large changes in a row: the split, then 64 traces at "
                             "100,001 points and back, then 65 traces with markers over 64 diagrams and back")
    parser.add_argument("--changes", default="",
                        help="the changes of each cycle, in their order, of split, points and markers "
                             "(split,points,markers with --mixed)")
    parser.add_argument("--offscreen", action="store_true",
                        help="without a display, as the diagram benchmark runs the window")
    parser.add_argument("--sweeping", action="store_true",
                        help="the trace sweeps on through the cycles, as the diagram benchmark runs them")
    args = parser.parse_args()
    if not args.offscreen and not os.environ.get("DISPLAY"):
        print("needs a display (xvfb-run -a -s '-screen 0 1280x800x24')")
        return 1
    home = tempfile.TemporaryDirectory()
    launcher, port = start_shown(args.program, home.name, args.prefix, args.offscreen)
    try:
        vna = Client(port, launcher, deadline=300, timeout=600)
        pid = program_pid(launcher, args.prefix, args.program, home.name)
        await_ready(vna)
        vna.write("*RST")
        vna.write(f"INIT1:CONT {'ON' if args.sweeping else 'OFF'}")
        assert settled(vna)
        await_window_at_rest(pid, sweeping=args.sweeping)
        began = time.strftime("%H:%M", time.gmtime())
        def breakdown():
            # Where the resident memory lies and what the allocator's arenas hold, as asked.
            if args.mappings:
                print(f"  {mapping_kinds(pid)}", flush=True)
            if args.arenas:
                main_heap = kind_totals(pid).get("main heap", 0.0) if args.mappings else None
                print("\n".join(arenas(pid, home.name, main_heap)), flush=True)

        def trim_check(label):
            # What the allocator could still give back that the program's own trim left.
            if not args.trim_check:
                return
            before = mib(pid)
            call_in_program(pid, "(int)malloc_trim(0)")
            after = mib(pid)
            print(f"{label}, trimmed through gdb: {after:.0f} MiB ({after - before:+.1f})", flush=True)
            breakdown()

        print(f"fresh: {mib(pid):.0f} MiB", flush=True)
        first = mappings(pid) if args.mappings else None
        breakdown()
        if args.idle:
            print(f"fresh, idle with one trace sweeping: {idle_share(pid, args.idle, vna, args.sweeping)}", flush=True)
            await_window_at_rest(pid, sweeping=args.sweeping)
        series = []
        every = {"split": ("280 traces over 64 diagrams and back",
                           lambda: cycle(vna, pid, args.traces_first, args.sweeping)),
                 "points": ("64 traces at 100,001 points and back", lambda: large_points(vna, pid, args.sweeping)),
                 "markers": ("65 traces with markers over 64 diagrams and back",
                             lambda: diagrams_with_markers(vna, pid, args.traces_first, args.sweeping))}
        chosen = args.changes.split(",") if args.changes else ["split", "points", "markers"] if args.mixed else ["split"]
        changes = [every[name] for name in chosen]
        for n in range(args.cycles):
            for name, change in changes:
                change()
                if args.settle:
                    time.sleep(args.settle)
                    await_window_at_rest(pid, sweeping=args.sweeping)
                series.append(mib(pid))
                label = f"cycle {n + 1}" + (f", {name}" if len(changes) > 1 or args.changes else "")
                print(f"{label}: {series[-1]:.0f} MiB", flush=True)
                breakdown()
                trim_check(label)
        if args.idle:
            print(f"back, idle with one trace sweeping: {idle_share(pid, args.idle, vna, args.sweeping)}", flush=True)
        print("series: " + ", ".join(f"{value:.0f}" for value in series) + " MiB")
        if args.mappings and series:
            print("grown most since fresh:")
            print("\n".join(grown_mappings(first, mappings(pid))))
        print(f"measured {began} to {time.strftime('%H:%M', time.gmtime())} UTC, "
              f"load {os.getloadavg()[0]:.1f}")
        if args.kill:
            os.kill(pid, signal.SIGKILL)
    finally:
        stop(launcher)
    return 0


if __name__ == "__main__":
    sys.exit(main())
