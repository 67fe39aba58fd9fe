#!/usr/bin/env bash
# The real fpga_workbench under Xvfb on the demo package with the simulated
# board: types two commands into the console, closes the window, then checks the
# console log and the simulator's transcript. Leaves a screenshot in the output folder.
#
#   run_e2e.sh WORKBENCH BOARD_SIM DEMO_DIR OUT_DIR
set -euo pipefail
workbench=$1 board_sim=$2 demo=$3 out=$4

fail() { echo "e2e: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f "$demo/demo_board.dat" ] || fail "no demo package in $demo"

rm -rf "$out"
mkdir -p "$out/program" "$out/run"
out=$(cd "$out" && pwd)
# The program directory holds the program, its packages and help.txt.
cp "$workbench" "$out/program/fpga_workbench"
cp "$demo/demo_board.dat" "$demo/help.txt" "$out/program/"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Simulated board with the demo board's memory, on a pty linked at a stable path.
link="$out/ttyBOARD"
sim_args=()
[ -f "$demo/board_memory.txt" ] && sim_args+=(--memory "$demo/board_memory.txt")
"$board_sim" --link "$link" --transcript "$out/transcript.txt" "${sim_args[@]}" \
  >"$out/board_sim.out" 2>"$out/board_sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || fail "board_sim did not make $link: $(cat "$out/board_sim.err")"

# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.05; done
display=$(head -1 "$out/display")
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
export DISPLAY=":$display"

(cd "$out/run" && exec "$out/program/fpga_workbench") >"$out/workbench.out" 2>&1 &
wb=$!
pids+=("$wb")

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Zarvo Application$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the window did not appear: $(cat "$out/workbench.out")"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"

# The command line is the console's bottom-left widget.
focus_command_line() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool mousemove $((X + 150)) $((Y + HEIGHT - 24)) click 1
  sleep 0.2
}
type_line() { # a failed command stays in the line: replace it
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
}
received() { # the board received the frame within $2 tenths of a second
  for _ in $(seq "$2"); do grep -qxF -- "$1" "$out/transcript.txt" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_frame() { # the board received the frame: the commands before it have run
  received "$1" 100 || fail "the board did not receive \"$1\""
}
open_and_read() {
  type_line "Host.openUART(\"$link\", \"115200\");"
  type_line 'Register.read("Demo:System:Info:DESIGN_ID");'
}
focus_command_line
open_and_read
# Keys typed before the window took the focus are lost: focus and type once more.
if ! received 'r 00000000' 50; then
  focus_command_line
  open_and_read
fi
wait_frame 'r 00000000'
type_line 'Register.read("Demo:System:Control:NO_SUCH_FIELD");'
type_line 'Register.read("Demo:System:Info:BUILD_DATE");'
wait_frame 'r 00000008'
sleep 0.5
xwd -root -silent | convert xwd:- "$out/screenshot.png"

# Closing the window ends the program; its console log is then complete.
kill -TERM "$wb"
for _ in $(seq 100); do kill -0 "$wb" 2>/dev/null || break; sleep 0.05; done
kill -0 "$wb" 2>/dev/null && fail "the program did not end when its window was closed"
wait "$wb" || fail "the program ended with an error: $(cat "$out/workbench.out")"

log="$out/run/ConsoleFile.log"
[ -f "$log" ] || fail "no console log"
expect_line() {
  grep -qxF -- "$1" "$2" || fail "missing line in $(basename "$2"): $1"
}
expect_line 'Register.read("Demo:System:Info:DESIGN_ID");' "$log"
expect_line '# Register.read Name=Demo:System:Info:DESIGN_ID Data=44454d4f' "$log"
grep -q '^# Error: .*NO_SUCH_FIELD' "$log" || fail "the unknown field's error is not in the console log"
expect_line '# Register.read Name=Demo:System:Info:BUILD_DATE Data=20240315' "$log"
grep -qF '[0:Register:read]' "$log" \
  && fail "the failed command's error is shown twice (record and script error)"
expect_line '# Read a field: Register.read("Demo:System:Info:DESIGN_ID");' "$log"
echo "e2e: ok; screenshot $out/screenshot.png"
