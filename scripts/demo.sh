#!/usr/bin/env bash
# Sets up, builds and starts the workbench on the demo board: a simulated board on
# a pseudo-terminal with a stable path. Closing the window stops the simulator.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"

build="$top/build"
program="$build/app/fpga_workbench"
demo="$build/demo"
for f in "$program" "$demo/demo_board.dat" "$demo/help.txt" "$demo/image.bin" "$demo/demo_board_sim.sh"; do
  [ -e "$f" ] || { echo "demo: $f was not built" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display; run this in a desktop session (or under xvfb-run)" >&2
  exit 1
fi

# The workbench reads its packages and help.txt from its own directory; help.txt's
# flash example programs image.bin from there.
cp "$demo/demo_board.dat" "$demo/help.txt" "$demo/image.bin" "$(dirname "$program")/"

link="$demo/ttyDEMO"
rm -f "$link"
"$demo/demo_board_sim.sh" --transcript "$demo/transcript.txt" --exit-with-parent \
  >"$demo/board_sim.out" 2>"$demo/board_sim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
if [ ! -e "$link" ]; then
  echo "demo: the simulated board did not start:" >&2
  cat "$demo/board_sim.err" >&2
  exit 1
fi

cat <<TEXT
Simulated demo board on $(head -1 "$demo/board_sim.out"), linked as
  $link
Open it on the Host Interface page (Port ID: the path above, any baud rate)
or in the console of the workbench:
  Host.openUART("$link", "115200");
  Register.read("Demo:System:Info:DESIGN_ID");
Host.openUART prints nothing when the port opens; Register.read then answers.
File paths typed in the workbench are relative to $(dirname "$program").
The console log is $demo/ConsoleFile.log and the frames the board received
are in $demo/transcript.txt. Closing the window stops the simulated board.
TEXT

cd "$demo"
"$program"
