#!/usr/bin/env bash
# Configures and builds everything into build/ (programs, library, tools, tests, benchmarks, module);
# with --sanitize, into build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=build
options=()
if [ "${1:-}" = --sanitize ]; then
  dir=build-sanitize
  options=(-DWB_SANITIZE=ON)
fi
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$top/$dir" -j"${WB_JOBS:-$(nproc)}"
