#!/usr/bin/env bash
# The main job: builds the browser host and the sample controller, lets the
# controller drive the host on the bundled demo page, and prints every
# message the host sends back (one line each on standard output; what the
# controller does goes to standard error). Starts Xvfb when no display is set.
# With --screenshot FILE it also saves what the display shows once the page
# has answered (the page inside the controller's window), as PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--screenshot FILE.png]" >&2; exit 2; }
  screenshot=$(realpath -m "$2")
fi
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target browser_host sample_controller
source scripts/xvfb.sh

page="file://$PWD/tools/controller/demo/demo.html"
echo "== The sample controller drives the browser host on $page"
# The controller starts build/release/app/browser_host and sends a heartbeat
# every second; quit stops the heartbeat and waits until the host (and the
# Chromium it runs) has ended by itself.
# With a screenshot asked for, the page stays a few seconds after its answer
# while the display is saved.
hold=""
[ -n "$screenshot" ] && hold="wait 3000"
output=$(mktemp)
trap 'rm -f "$output"; [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null' EXIT
build/release/tools/controller/sample_controller > >(tee "$output") <<EOF &
# Object 1 fills the controller's window.
open 1
url 1 $page
# The page tells the controller once it is loaded ...
wait-event 30000
# ... and answers the script with an alert carrying JSON.
js 1 answer("你好, browser host")
wait-event 10000
$hold
close 1
quit
EOF
controller=$!
if [ -n "$screenshot" ]; then
  # The answer is the second page event.
  for _ in $(seq 400); do
    [ "$(grep -c '^comJSONEvent' "$output" || true)" -ge 2 ] && break
    sleep 0.1
  done
  sleep 0.5
  xwd -root -silent | convert xwd:- "$screenshot"
  echo "== Screenshot of display $DISPLAY saved to $screenshot" >&2
fi
wait "$controller"
# The controller fails (and so does this script) when the host had to be
# killed; Chromium ends with its host.
echo "== Done: the browser host ended by itself after the heartbeat stopped."
