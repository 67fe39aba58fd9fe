#!/usr/bin/env bash
# Configures and builds everything into build/ (programs, library, tools, tests, benchmarks, module).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"${WB_JOBS:-$(nproc)}"
