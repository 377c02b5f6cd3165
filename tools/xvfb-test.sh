#!/bin/sh
# Runs a test program on a fresh virtual X display (xvfb-run). Exits 77, which CTest counts as a
# skip, when no X server can be started here; otherwise with the program's own exit status. Its
# screen is 1920 x 1080 unless DUD_XVFB_SCREEN gives another size (3840x2160).
command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || {
    echo "xvfb-run or Xvfb not installed: skipped" >&2
    exit 77
}
xvfb-run -a -s "-screen 0 640x480x24" true >/dev/null 2>&1 || {
    echo "no X server could be started: skipped" >&2
    exit 77
}
exec xvfb-run -a -s "-screen 0 ${DUD_XVFB_SCREEN:-1920x1080}x24" "$@"
