#!/usr/bin/env bash
# Shared set-up of ./run.sh and ./test.sh: installs the Debian packages that are missing,
# then configures and builds the tree in build/ (ccache and Ninja keep re-runs fast).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config lld
    qt6-base-dev qt6-declarative-dev qt6-shadertools-dev qt6-svg-dev qt6-5compat-dev qt6-tools-dev
    libboost-dev libboost-graph-dev libasio-dev nlohmann-json3-dev libusb-1.0-0-dev libalglib-dev
    libquazip1-qt6-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
    qml6-module-qtquick qml6-module-qtqml qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qt5compat-graphicaleffects qml6-module-qttest qt6-qpa-plugins
    libgl1-mesa-dri xvfb xauth fonts-roboto
    python3 python3-scikit-rf python3-scipy python3-pyvisa python3-pyvisa-py
    python3-docx python3-bson libreoffice-writer-nogui
    clang-14 libfuzzer-14-dev locales
    umockdev libumockdev-dev
)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing missing packages: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    # Tests check that numbers are written and read without the locale under a decimal-comma locale.
    if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "No de_DE.UTF-8 locale: the tests that need it skip"
    fi
}

# available_processors: the processors this shell may run on (nproc: its affinity, as taskset sets it),
# fewer when a control group's quota (a container started with --cpus) allows less time than that.
available_processors() {
    local count quota="" period=""
    count=$(nproc)
    if [ -r /sys/fs/cgroup/cpu.max ]; then
        read -r quota period < /sys/fs/cgroup/cpu.max || true
    elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
        quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
        period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
    fi
    if [[ "$quota" =~ ^[0-9]+$ && "$period" =~ ^[0-9]+$ ]] && (( quota > 0 && period > 0 )); then
        local allowed=$(( (quota + period - 1) / period ))
        (( allowed < count )) && count=$allowed
    fi
    echo "$count"
}

# available_memory_kb: the memory available in kB, bounded by a control group's limit (a container
# started with --memory sees the machine's in /proc/meminfo).
available_memory_kb() {
    local kb limit=""
    kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
    if [ -r /sys/fs/cgroup/memory.max ]; then
        limit=$(cat /sys/fs/cgroup/memory.max)
    elif [ -r /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then
        limit=$(cat /sys/fs/cgroup/memory/memory.limit_in_bytes)
    fi
    if [[ "$limit" =~ ^[0-9]+$ ]] && (( limit / 1024 < kb )); then
        kb=$(( limit / 1024 ))
    fi
    echo "$kb"
}

# configure_and_build [target...]: configures build/ once, then builds the targets named (everything
# when none is).
configure_and_build() {
    local jobs
    jobs=$(available_processors)
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
    # Paths relative to the tree, so that another clone of it hits the same cache entries.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
    export CCACHE_NOHASHDIR=1
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        # Optimized without debug information: the suite builds in a fraction of the time.
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
    fi
    # Qt and template-heavy units need about 1.5 GB each: bound the jobs by memory too.
    local mem_jobs
    mem_jobs=$(( $(available_memory_kb) / 1500000 ))
    (( mem_jobs < 1 )) && mem_jobs=1
    (( mem_jobs < jobs )) && jobs=$mem_jobs
    local targets=()
    (($#)) && targets=(--target "$@")
    cmake --build "$BUILD_DIR" -j "$jobs" "${targets[@]}"
}
