#!/usr/bin/env bash
# Runs every benchmark of the build tree and prints its figures; where a peer does the same
# work (scikit-rf), the comparison script runs both in the same run and prints the ratio.
# Usage: bench/run.sh [build directory, default build]
#        bench/run.sh --window-figures [build directory] [--rounds N]: only the README's figures of the
#        main window's large changes (the diagram benchmark and the clients during changes, each case
#        three rounds one after another), printed as the README's table rows.
# DUD_BENCH_PREVIOUS=<build directory> adds the previous version's figures where a benchmark compares.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --window-figures ]; then
    shift
    BUILD=$ROOT/build
    if [ -n "${1:-}" ] && [ "${1#--}" = "$1" ]; then
        BUILD=$1
        shift
    fi
    cmake --build "$BUILD" --target dud_program bench_diagram_split || exit 1
    exec /usr/bin/python3 "$ROOT/bench/mainwindow/window_figures.py" "$BUILD" "$@"
fi
BUILD=${1:-$ROOT/build}
BIN=$BUILD/bin
# The benchmarks are not part of the default build.
cmake --build "$BUILD" --target benchmarks || exit 1
PY=/usr/bin/python3
status=0

run() {
    echo
    echo "=== $* ==="
    "$@" || status=1
}

[ -x "$BIN/bench_sim_receivers" ] && run "$BIN/bench_sim_receivers"
[ -x "$BIN/bench_sim_sensorsweep" ] && run "$BIN/bench_sim_sensorsweep"
[ -x "$BIN/netcalc_files_bench" ] && run "$PY" "$ROOT/bench/netcalc-files/netcalc_files_bench_peer.py" "$BIN/netcalc_files_bench"
[ -x "$BIN/calibration_bench" ] && run "$PY" "$ROOT/bench/calibration/calibration_bench_peer.py" "$BIN/calibration_bench"
[ -x "$BIN/bench_acm_calibration" ] && run "$BIN/bench_acm_calibration"
[ -x "$BIN/bench_scpi_roundtrip" ] && run "$PY" "$ROOT/bench/scpi/compare_echo.py" "$BIN/bench_scpi_roundtrip"
[ -x "$BIN/bench_scpi_trace_data" ] && run "$BIN/bench_scpi_trace_data"
[ -x "$BIN/bench_scpi_correction_data" ] && run "$BIN/bench_scpi_correction_data"
[ -x "$BIN/bench_usb_replies" ] && run "$BIN/bench_usb_replies"
[ -x "$BIN/bench_measure_sweep" ] && run "$BIN/bench_measure_sweep"
[ -x "$BIN/bench_ravuvi_encode" ] && run "$BIN/bench_ravuvi_encode"
[ -x "$BIN/bench_plotkit_decimation" ] && run "$BIN/bench_plotkit_decimation"
[ -x "$BIN/bench_plotkit_frame" ] && run "$BIN/bench_plotkit_frame"
[ -x "$BIN/traces_chain_bench" ] && run "$BIN/traces_chain_bench"
[ -x "$BIN/traces_timedomain_bench" ] && run "$BIN/traces_timedomain_bench"
[ -x "$BIN/bench_power_receiver_correction" ] && run "$BIN/bench_power_receiver_correction"
[ -x "$BIN/bench_service_memory" ] && run "$BIN/bench_service_memory"
# The program's start to its first remote answer, offscreen. DUD_BENCH_PREVIOUS=<build directory of
# the previous version> starts both programs in turns and prints both figures.
if [ -x "$BIN/zadudo" ]; then
    previous=()
    [ -x "${DUD_BENCH_PREVIOUS:-}/bin/zadudo" ] && previous=("$DUD_BENCH_PREVIOUS/bin/zadudo")
    run "$PY" "$ROOT/bench/mainwindow/start_time.py" "$BIN/zadudo" "${previous[@]}"
fi
# The program's resident memory at the largest set-ups its sweeps may have, against their total.
[ -x "$BIN/zadudo" ] && run "$PY" "$ROOT/bench/channels/sweep_memory.py" "$BIN/zadudo"
# The program's resident memory over ten minutes of continuous sweeps on an emulated USB analyzer of each
# family, and its exit on SIGTERM while it sweeps.
[ -x "$BIN/zadudo" ] && run "$PY" "$ROOT/bench/usb/usb_sweep_memory.py" "$BIN/zadudo"
# The exit and the next start with the longest segment table in the default state.
[ -x "$BIN/zadudo" ] && run "$PY" "$ROOT/bench/mainwindow/segment_table_state.py" "$BIN/zadudo"
# The main window needs a display with OpenGL: a virtual one when there is none.
if [ -x "$BIN/bench_mainwindow_fps" ]; then
    if [ -n "${DISPLAY:-}" ]; then
        run "$BIN/bench_mainwindow_fps"
    else
        run xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN/bench_mainwindow_fps"
    fi
fi
# The channel split into 16 and 64 diagrams and back, the recall of many diagrams and the preset from them,
# offscreen: the time until all show, the longest freeze and the GUI thread's processor time.
[ -x "$BIN/bench_diagram_split" ] && run env QT_QPA_PLATFORM=offscreen "$BIN/bench_diagram_split"
# The diagram's update on the GUI thread with 16 traces of 10,001 points and every overlay, drawn
# through OpenGL as the program's window is (a virtual display when there is none).
if [ -x "$BIN/bench_diagram_overlays" ]; then
    if [ -n "${DISPLAY:-}" ]; then
        run env QSG_RHI_BACKEND=opengl "$BIN/bench_diagram_overlays"
    else
        run env QSG_RHI_BACKEND=opengl xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN/bench_diagram_overlays"
    fi
fi
# A script that starts the program with its window shown (software-rendered), with the previous
# version's program when DUD_BENCH_PREVIOUS names its build directory (both in turns): on the display,
# or on a virtual one when there is none, of the size given second (default 1920x1080).
run_shown() {
    local previous=()
    [ -x "${DUD_BENCH_PREVIOUS:-}/bin/zadudo" ] && previous=("$DUD_BENCH_PREVIOUS/bin/zadudo")
    if [ -n "${DISPLAY:-}" ]; then
        run "$PY" "$1" "$BIN/zadudo" "${previous[@]}"
    else
        run xvfb-run -a -s "-screen 0 ${2:-1920x1080}x24" "$PY" "$1" "$BIN/zadudo" "${previous[@]}"
    fi
}
if [ -x "$BIN/zadudo" ]; then
    # The program's load, holding and sweeping.
    run_shown "$ROOT/bench/mainwindow/window_load.py"
    # Another client's wait for `*IDN?` and the window's answer to a click while one client makes a
    # large change (64 traces of 100,001 points, 64 diagrams built, back to one from 64), on a screen
    # the window fills at its usual size.
    run_shown "$ROOT/bench/mainwindow/clients_during_changes.py" 1280x800
    # The resident memory of the program, fresh and back at one trace after each of eight cycles of
    # 280 traces over 64 diagrams, and its idle processor share with one trace sweeping before and
    # after them, at 1280 x 800.
    cycles=("$PY" "$ROOT/bench/mainwindow/split_cycles_memory.py" "$BIN/zadudo" --idle 10)
    if [ -n "${DISPLAY:-}" ]; then
        run "${cycles[@]}"
    else
        run xvfb-run -a -s "-screen 0 1280x800x24" "${cycles[@]}"
    fi
fi
for b in "$BIN"/channels_pipeline_bench; do
    [ -x "$b" ] && run "$b"
done
exit $status
