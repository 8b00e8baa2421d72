#!/usr/bin/env bash
# editor_idle_cpu_fraction: what the open editor costs the machine while the deck plays.
#
# The Standalone app plays a synthesised groove on a private Xvfb display twice, each time
# for SECONDS (default 20) after it has settled: once with four utility panels on each side
# of the deck, once with its editor closed (--no-editor). The CPU time of the app and of the
# X server (which puts the editor's pictures on screen) is read from /proc over each window;
# the figure is the difference divided by the wall time, as a fraction of one core.
#   bench/editor_idle_cpu.sh [SECONDS]
# PT_LEFT and PT_RIGHT replace the panel kinds (comma-separated; empty: no slots).
# Needs a built Standalone app (build/release) and libadec.so; prints "name: value".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="${PT_BUILD_DIR:-$root/build/release}"
app="$dir/Platterama2_artefacts/Release/Standalone/Platterama2"
[ -x "$app" ] || { echo "editor_idle_cpu: build the Standalone app first ($app)" >&2; exit 1; }

work="$(mktemp -d)"
cp "$app" "$dir/adec/libadec.so" "$work/"
ffmpeg -nostdin -y -loglevel error -f lavfi \
    -i "aevalsrc='0.7*sin(2*PI*55*t)*exp(-10*mod(t,0.5))+0.25*sin(2*PI*880*t)*exp(-30*mod(t+0.25,0.5))':s=44100:d=120" \
    -ac 2 -c:a flac "$work/groove.flac"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run: prints the CPU seconds of app + X server over the measured window.
measure() {
    local n=101
    while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp > /dev/null 2>&1 &
    local xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    mkdir -p "$work/data-$n"
    DISPLAY=":$n" PLATTERAMA_DATA_DIR="$work/data-$n" "$work/Platterama2" "$work/groove.flac" --play --constant-grid \
        --left "${PT_LEFT-Cue,Loop,Grid,Key}" --right "${PT_RIGHT-FX 1,Gatewarp 1,EQ,Volume}" "$@" > /dev/null 2>&1 &
    local app=$!
    pids+=("$app")
    sleep 5   # start-up, loading and the first paints are not idle
    local hz a0 x0 a1 x1
    hz="$(getconf CLK_TCK)"
    a0="$(ticks "$app")"; x0="$(ticks "$xvfb")"
    sleep "$seconds"
    a1="$(ticks "$app")"; x1="$(ticks "$xvfb")"
    echo "  (app $(( a1 - a0 )) ticks, X server $(( x1 - x0 )) ticks at $hz per second, $*)" >&2
    kill "$app" "$xvfb" 2> /dev/null || true
    wait "$app" "$xvfb" 2> /dev/null || true
    awk -v a="$((a1 - a0 + x1 - x0))" -v hz="$hz" 'BEGIN { printf "%.4f", a / hz }'
}

open_cpu="$(measure)"
closed_cpu="$(measure --no-editor)"
awk -v o="$open_cpu" -v c="$closed_cpu" -v s="$seconds" \
    'BEGIN { printf "(editor open: %.4f of a core, closed: %.4f)\n", o / s, c / s > "/dev/stderr" }'
awk -v o="$open_cpu" -v c="$closed_cpu" -v s="$seconds" 'BEGIN { printf "editor_idle_cpu_fraction: %.4f\n", (o - c) / s }'
