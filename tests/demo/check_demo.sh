#!/usr/bin/env bash
# Runs the README's demo command on a virtual screen, as whoever runs the tests (root on the
# build machines), twice: on a free port beside a session bus, and with its port held by another
# server and no session bus. Each time the main window must come up against the demo's own store,
# and once the user quits with Ctrl+Q nothing the demo started may be left running.
set -uo pipefail
cd "$(dirname "$0")/../.."
# On a private session bus that starts nothing on demand, so that the demo posts no notice on the
# desktop's bus and stores nothing in its keyring.
if [[ -z "${INSIDE_XVFB:-}" ]]; then
  INSIDE_XVFB=1 exec dbus-run-session --config-file=tests/support/private-session-bus.conf -- \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
# As the tests run the web engine: a virtual screen has no GPU to offer.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
# The demo command checks the build first; on a busy machine the window has taken over 80 s.
limit=${CHECK_DEMO_SECONDS:-300}
work=$(mktemp -d)
holder=""
trap '[[ -n $holder ]] && kill $holder 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "check_demo: $*" >&2
  echo "check_demo: the demo command said:" >&2
  cat "$work/out" >&2
  exit 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The processes whose environment carries this run's mark: whatever the demo started, however
# far down, the ones that detach from it included. One "pid name" a line.
marked() {
  local f pid
  for f in $(grep -lsaz "^CHECK_DEMO_MARK=$mark\$" /proc/[0-9]*/environ); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}

# The main window: the program's top-level window titled "Quillora", mapped at its full size.
main_window() {
  local id w
  while read -r id w; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && ((w >= 800)) && echo "$id" && return
  done < <(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillora": ("Quillora".* \([0-9]*\)x[0-9]*+.*/\1 \2/p')
}

# Runs the demo with the given arguments to env, waits for the main window, lists the demo's
# processes (in $during), quits through the menu's shortcut and waits until the demo and
# everything it started have ended.
run_demo() {
  local name=$1 demo found="" status=0 deadline
  shift
  mark="$name-$$-$RANDOM$RANDOM"
  mkdir -p "$work/$name"
  env "$@" CHECK_DEMO_MARK="$mark" DEMO_DATA_HOME="$work/$name/data" DEMO_CONFIG_HOME="$work/$name/config" \
    DEMO_CACHE_HOME="$work/$name/cache" setsid scripts/demo >"$work/out" 2>&1 &
  demo=$!
  while ((SECONDS < limit)); do
    found=$(main_window)
    [[ -n $found ]] && break
    kill -0 $demo 2>/dev/null || break
    sleep 0.5
  done
  if [[ -z $found ]]; then
    kill -- -$demo 2>/dev/null
    fail "$name: the main window did not appear within ${limit} s."
  fi
  during=$(marked)
  # A key pressed while the program is still setting up its windows may go unseen, as it would for
  # a user, and the window found first may since have been made anew: the main window is looked up
  # and the key pressed again until the demo ends.
  deadline=$((SECONDS + 120))
  while kill -0 $demo 2>/dev/null && ((SECONDS < deadline)); do
    found=$(main_window)
    [[ -n $found ]] && xdotool windowfocus --sync "$found" key --clearmodifiers ctrl+q 2>/dev/null
    for ((i = 0; i < 50; i++)); do kill -0 $demo 2>/dev/null && sleep 0.2; done
  done
  if kill -0 $demo 2>/dev/null; then
    kill -- -$demo 2>/dev/null
    fail "$name: the demo went on for two minutes after Ctrl+Q in the main window."
  fi
  wait $demo || status=$?
  ((status == 0)) || fail "$name: the demo ended with status $status after Ctrl+Q."
  # What ended with the demo may take a moment to go.
  deadline=$((SECONDS + 30))
  while [[ -n $(marked) ]] && ((SECONDS < deadline)); do sleep 0.2; done
  local left
  left=$(marked)
  [[ -z $left ]] || fail "$name: left running after the demo ended:"$'\n'"$left"$'\n'"(while it ran:"$'\n'"$during)"
}

# Names in /proc/<pid>/comm are cut at 15 characters.
runs() { grep -q " $1\$" <<<"$during"; }

# 1. A free port and the session bus of the tests: the demo starts no bus of its own.
port=$(free_port)
run_demo free-port DEMO_PORT="$port"
runs Quillora && runs quillora-devsto || fail "free-port: the program and its store were not among the demo's processes:"$'\n'"$during"
runs dbus-daemon && fail "free-port: the demo started a session bus beside the one there was:"$'\n'"$during"
echo "check_demo: on a free port, the main window came up; the demo's processes ended with it."

# 2. Another server holds the port (one that lets a second server share it, as a second store
# would) and answers every request; there is no session bus.
cat >"$work/holder.py" <<'PY'
import http.server, socket, sys
class Holder(http.server.BaseHTTPRequestHandler):
    def answer(self):
        with open(sys.argv[1], "a") as log:
            log.write(f"{self.command} {self.path}\n")
        body = b"<html><body>another server</body></html>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = do_HEAD = answer
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        super().server_bind()
server = Server(("127.0.0.1", 0), Holder)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
: >"$work/holder.log"
coproc HOLDER { exec python3 "$work/holder.py" "$work/holder.log"; }
holder=$HOLDER_PID
read -r held <&"${HOLDER[0]}" || fail "the other server did not start."
mkdir -p -m 700 "$work/runtime"
run_demo held-port -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime" DEMO_PORT="$held"
grep -q "port $held is in use by another program.*DEMO_PORT" "$work/out" \
  || fail "held-port: the demo did not say that port $held was taken and that DEMO_PORT chooses the port."
[[ ! -s $work/holder.log ]] || fail "held-port: the other server on port $held was asked:"$'\n'"$(cat "$work/holder.log")"
runs Quillora && runs quillora-devsto && runs dbus-daemon \
  || fail "held-port: the program, its store and a session bus were not among the demo's processes:"$'\n'"$during"
echo "check_demo: with port $held held by another server and no session bus, the main window came up" \
     "against the demo's own store; the demo's processes (its session bus too) ended with it."
echo "check_demo: $(grep -c 'without its sandbox' "$work/out") sandbox notice."
