#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the whole test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/tools/setup.sh"
install_missing
configure_and_build
cd "$BUILD_DIR"
# CTest packs the tests by the processors they keep busy: it has a number of slots per processor, and
# each test takes the slots of its share of a processor (its PROCESSORS, from the LOAD that
# cmake/DudTesting.cmake gives it). Tests that mostly wait (sweeps at the simulated instruments' pace, a
# peer process) then run several at once beside one that computes, and computing ones a processor each.
# The slots are bounded by memory too, half a GB each (a program of the main window takes about that).
# Beside each other tests keep less of a processor busy than alone: CTest gets the slots of a larger share
# of the processors than there are (DUD_TEST_PROCESSOR_SHARE, in percent).
slots=$(sed -n 's/^DUD_TEST_SLOTS_PER_PROCESSOR:[A-Z]*=//p' CMakeCache.txt)
[[ "$slots" =~ ^[1-9][0-9]*$ ]] || slots=5
share=$(sed -n 's/^DUD_TEST_PROCESSOR_SHARE:[A-Z]*=//p' CMakeCache.txt)
[[ "$share" =~ ^[1-9][0-9]*$ ]] || share=100
parallel=$(( $(available_processors) * slots * share / 100 ))
(( parallel < slots )) && parallel=$slots
mem_parallel=$(( $(available_memory_kb) / 500000 ))
(( mem_parallel < slots )) && mem_parallel=$slots
(( mem_parallel < parallel )) && parallel=$mem_parallel
ctest --output-on-failure -j "$parallel" "$@"
