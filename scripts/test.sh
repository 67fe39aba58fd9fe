#!/usr/bin/env bash
# Sets up, builds and runs every test; with --sanitize, built into build-sanitize/ and run under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  "" | --sanitize) ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$@"
if [ "${1:-}" = --sanitize ]; then
  cd "$top/build-sanitize"
  # Programs run with the device model preloaded do not load the ASan runtime first. An
  # allocation keeps only the function that made it, which the leak suppressions match.
  export ASAN_OPTIONS=verify_asan_link_order=0:malloc_context_size=2
  export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1
else
  cd "$top/build"
fi
ctest --output-on-failure -j"$(nproc)" --timeout 300
