#!/usr/bin/env bash
# Times the demo's start on a built tree, as a user meets it: from the command to the local store
# answering and to the main window on screen. Beside it, what a user could do instead: start the
# store directly (to its answer), and the program directly against a running store (to its window).
# One Xvfb + openbox and one session bus serve every round; each round has its own port.
#
#   bench/demo-start.sh [rounds]        (default 5; BUILD_DIR as for the demo)
#
# Prints one line a round and the range of each column, in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
BUILD_DIR=${BUILD_DIR:-build}
for f in Quillora quillora-devstore quillora-settings; do
  [[ -x $BUILD_DIR/$f ]] || { echo "bench/demo-start.sh: build first ($BUILD_DIR/$f missing)" >&2; exit 2; }
done
work=$(mktemp -d)
xserver="" wm="" bus="" running=""
finish() {
  set +e
  # What a round started (a demo, a store or a program), each in a group of its own.
  for p in $running; do kill -TERM -- "-$p" 2>/dev/null; done
  for p in $running; do wait "$p" 2>/dev/null; done
  for p in $wm $xserver $bus; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits (up to 120 s) until the store on port $1 answers any HTTP request; its time in $at.
wait_store() {
  local end=$(($(now) + 120000000000))
  while (($(now) < end)); do
    if [[ $(curl -s --noproxy '*' --max-time 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/devstore/instance") != 000 ]]; then
      at=$(now)
      return 0
    fi
    sleep 0.01
  done
  return 1
}
# Waits (up to 120 s) until a window titled Quillora is on screen; its time in $at.
wait_window() {
  local end=$(($(now) + 120000000000))
  while (($(now) < end)); do
    if xdotool search --onlyvisible --name '^Quillora$' >/dev/null 2>&1; then
      at=$(now)
      return 0
    fi
    sleep 0.02
  done
  return 1
}
# Ends the group of $1 and waits for it (killed after 20 s).
end_group() {
  local p=$1 i
  kill -TERM -- "-$p" 2>/dev/null || true
  for ((i = 0; i < 400; i++)); do
    kill -0 -- "-$p" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL -- "-$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
  running=${running//$p/}
}

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xserver=$!
for ((i = 0; i < 600; i++)); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "bench/demo-start.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
HOME=$work openbox >"$work/openbox.log" 2>&1 &
wm=$!
: >"$work/bus"
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
bus=$!
for ((i = 0; i < 600; i++)); do [[ -s $work/bus ]] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
((EUID == 0)) && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
# The demo's own folders, shared by both ways of starting: signed in as "demo" from the first round.
export DEMO_DATA_HOME=$work/data DEMO_CONFIG_HOME=$work/config DEMO_CACHE_HOME=$work/cache
export XDG_DATA_HOME=$DEMO_DATA_HOME XDG_CONFIG_HOME=$DEMO_CONFIG_HOME XDG_CACHE_HOME=$DEMO_CACHE_HOME
"$BUILD_DIR"/quillora-settings auto_login=yes username=demo --password demo
# What the demo gives the program, given to it when started directly too.
export QUILLORA_STORE_DOMAIN=127.0.0.1 QUILLORA_REACHABILITY_HOSTS=localhost
export QUILLORA_UPDATE_PUBLIC_KEY=$("$BUILD_DIR"/quillora-devstore --print-update-key)
# A first demo, untimed: the build stamp of the demo's targets is written and the program's first
# run (its welcome window) is over before the rounds.
port=$(free_port)
DEMO_PORT=$port setsid scripts/demo >"$work/demo.log" 2>&1 &
warm=$!
running="$running $warm"
wait_window || { echo "bench/demo-start.sh: the first demo showed no window" >&2; cat "$work/demo.log" >&2; exit 1; }
end_group "$warm"

printf '%-6s %14s %15s %14s %16s\n' round demo-to-store demo-to-window store-direct program-direct
declare -a c1 c2 c3 c4
for ((r = 1; r <= rounds; r++)); do
  # The demo, whole: set-up check, build stamp, store, program.
  port=$(free_port)
  t0=$(now)
  DEMO_PORT=$port setsid scripts/demo >"$work/demo.log" 2>&1 &
  demo=$!
  running="$running $demo"
  wait_store "$port" || { echo "round $r: the demo's store did not answer" >&2; cat "$work/demo.log" >&2; exit 1; }
  store_at=$at
  wait_window || { echo "round $r: the demo's window did not show" >&2; cat "$work/demo.log" >&2; exit 1; }
  window_at=$at
  end_group "$demo"
  # The store alone.
  port=$(free_port)
  t1=$(now)
  setsid "$BUILD_DIR"/quillora-devstore --port "$port" >/dev/null 2>&1 &
  store=$!
  running="$running $store"
  wait_store "$port"
  direct_store_at=$at
  # The program alone, against that store.
  t2=$(now)
  setsid env QUILLORA_STORE="http://127.0.0.1:$port" "$BUILD_DIR"/Quillora >/dev/null 2>&1 &
  app=$!
  running="$running $app"
  wait_window
  direct_window_at=$at
  end_group "$app"
  end_group "$store"
  c1[r]=$(seconds "$t0" "$store_at") c2[r]=$(seconds "$t0" "$window_at")
  c3[r]=$(seconds "$t1" "$direct_store_at") c4[r]=$(seconds "$t2" "$direct_window_at")
  printf '%-6s %14s %15s %14s %16s\n' "$r" "${c1[r]}" "${c2[r]}" "${c3[r]}" "${c4[r]}"
done
range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
printf '%-6s %14s %15s %14s %16s\n' range "$(range "${c1[@]}")" "$(range "${c2[@]}")" "$(range "${c3[@]}")" "$(range "${c4[@]}")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
