#!/usr/bin/env bash
# Runs the README's demo command on a virtual screen, as whoever runs the tests (root on the
# build machines), twice: on a free port beside a session bus, and with its port held by another
# server and no session bus. Each time the main window must come up against the demo's own store,
# and once the user quits with Ctrl+Q nothing the demo started may be left running. Then the demo
# ends early: its store fails to start, the demo is stopped by a signal while it sets up or builds,
# and the demo or the program is stopped by a signal before the program handles any; nothing it
# started may be left running, its port held least of all. The first run on a free port signs in
# automatically as "demo"; with DEMO_AUTO_LOGIN=no it leaves the program's own defaults.
# Arguments name the parts to run (free-port held-port ended steps signals); none runs them all.
# The virtual screen is the first free display from CHECK_DEMO_DISPLAY (99) on.
set -uo pipefail
cd "$(dirname "$0")/../.."
# On a private session bus that starts nothing on demand, so that the demo posts no notice on the
# desktop's bus and stores nothing in its keyring.
if [[ -z "${INSIDE_XVFB:-}" ]]; then
  INSIDE_XVFB=1 exec dbus-run-session --config-file=tests/support/private-session-bus.conf -- \
    xvfb-run -n "${CHECK_DEMO_DISPLAY:-99}" -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
# As the tests run the web engine: a virtual screen has no GPU to offer.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
# The demo command checks the build first; on a busy machine the window has taken over 80 s.
limit=${CHECK_DEMO_SECONDS:-300}
work=$(mktemp -d)
holder=""
marks=()
# Whatever a run of the demo left running is this check's to end, stopped ones included.
cleanup() {
  local m pid
  [[ -n $holder ]] && kill $holder 2>/dev/null
  for m in "${marks[@]}"; do
    mark=$m
    for pid in $(marked | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
parts=${*:-free-port held-port ended steps signals}
part() { [[ " $parts " == *" $1 "* ]]; }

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

# The program's viewable window titled $1 (its id), if there is one.
window_named() {
  local id
  while read -r id; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id" && return
  done < <(xwininfo -root -tree 2>/dev/null | grep -F " \"$1\": (" | awk '{print $1}')
}

# Whether the program has signed in: Ctrl+3 in the main window opens the Download Manager, which
# it does only for a user who is signed in. Pressed again until it shows, at most $limit seconds.
signed_in() {
  local deadline=$((SECONDS + limit)) found i
  while ((SECONDS < deadline)) && kill -0 $demo 2>/dev/null; do
    found=$(main_window)
    [[ -n $found ]] && xdotool windowfocus --sync "$found" key --clearmodifiers ctrl+3 2>/dev/null
    for ((i = 0; i < 10; i++)); do
      [[ -n $(window_named "Download Manager") ]] && return 0
      sleep 0.2
    done
  done
  return 1
}

# The settings rows of the run $1's data folder, one "key=value" a line.
settings_rows() {
  sqlite3 "$work/$1/data/Quillora/settings.dat" "SELECT settings_key || '=' || settings_value FROM settings"
}

# The demo starts as a terminal starts a command in the foreground: every signal as it is by
# default and none blocked, not as this script had them (INT and QUIT ignored for a command
# started in the background, as a check run by another script may be; HUP for a check started
# under nohup; PIPE by Python). A demo that inherited an ignored INT would not end on Ctrl+C.
cat >"$work/as_terminal.py" <<'PY'
import os, signal
def exec_demo():
    for s in signal.valid_signals():
        if s not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(s, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    os.execv("scripts/demo", ["scripts/demo"])
if __name__ == "__main__":
    # In a session of its own, without a terminal.
    os.setsid()
    exec_demo()
PY

# Starts the demo with the given arguments to env, in a process group of its own (pid in $demo),
# its processes marked with $mark.
start_demo() {
  local name=$1
  shift
  mark="$name-$$-$RANDOM$RANDOM"
  marks+=("$mark")
  mkdir -p "$work/$name"
  env "$@" CHECK_DEMO_MARK="$mark" DEMO_DATA_HOME="$work/$name/data" DEMO_CONFIG_HOME="$work/$name/config" \
    DEMO_CACHE_HOME="$work/$name/cache" python3 "$work/as_terminal.py" >"$work/out" 2>&1 &
  demo=$!
}

# Waits until the demo started last has ended, at most $1 seconds; its exit status in $status.
demo_ended() {
  local deadline=$((SECONDS + $1))
  while kill -0 $demo 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  kill -0 $demo 2>/dev/null && return 1
  status=0
  wait $demo || status=$?
}

# Runs the demo with the given arguments to env, waits for the main window, lists the demo's
# processes (in $during), quits through the menu's shortcut and waits until the demo and
# everything it started have ended.
run_demo() {
  local name=$1 found="" status=0 deadline started=$SECONDS
  start_demo "$@"
  while ((SECONDS - started < limit)); do
    found=$(main_window)
    [[ -n $found ]] && break
    kill -0 $demo 2>/dev/null || break
    sleep 0.5
  done
  if [[ -z $found ]]; then
    if demo_ended 0; then
      fail "$name: the demo ended after $((SECONDS - started)) s with status $status, before the main window appeared."
    fi
    kill -- -$demo 2>/dev/null
    fail "$name: the main window did not appear within ${limit} s."
  fi
  during=$(marked)
  # What the run checks while the program runs.
  [[ -n ${while_running:-} ]] && $while_running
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

mkdir -p -m 700 "$work/runtime"
# Without a session bus: the demo starts one of its own.
no_bus=(-u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime")

# 1. A free port and the session bus of the tests: the demo starts no bus of its own.
if part free-port; then
  port=$(free_port)
  # A first run: the data folder is new, and the demo signs in as "demo" by itself.
  check_signed_in() { signed_in || fail "free-port: the first run did not sign in (Ctrl+3 opened no Download Manager)."; }
  while_running=check_signed_in run_demo free-port DEMO_PORT="$port"
  runs Quillora && runs quillora-devsto || fail "free-port: the program and its store were not among the demo's processes:"$'\n'"$during"
  runs dbus-daemon && fail "free-port: the demo started a session bus beside the one there was:"$'\n'"$during"
  rows=$(settings_rows free-port)
  grep -qx auto_login=yes <<<"$rows" && grep -qx username=demo <<<"$rows" \
    || fail "free-port: the first settings do not sign in as demo:"$'\n'"$rows"
  echo "check_demo: on a free port, the first run signed in as demo, the main window came up; the demo's processes ended with it."
fi

# 2. Another server holds the port (one that lets a second server share it, as a second store
# would) and answers every request; there is no session bus.
if part held-port; then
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
  # A first run that keeps the program's defaults: the demo writes no settings.
  run_demo held-port "${no_bus[@]}" DEMO_PORT="$held" DEMO_AUTO_LOGIN=no
  rows=$(settings_rows held-port)
  grep -qx auto_login=no <<<"$rows" && ! grep -qx username=demo <<<"$rows" \
    || fail "held-port: with DEMO_AUTO_LOGIN=no the settings are not the program's defaults:"$'\n'"$rows"
  # The user chose the port: the demo says that it is held and which one the store took instead.
  grep -q "port $held, the one DEMO_PORT chooses, is in use by another program, so the local store listens on port [0-9]* instead\.\$" "$work/out" \
    || fail "held-port: the demo did not say that port $held, chosen with DEMO_PORT, was taken and which port the store took."
  ! grep -q "DEMO_PORT=<port> chooses" "$work/out" \
    || fail "held-port: the demo suggested DEMO_PORT to a user who had chosen the port with it."
  [[ ! -s $work/holder.log ]] || fail "held-port: the other server on port $held was asked:"$'\n'"$(cat "$work/holder.log")"
  runs Quillora && runs quillora-devsto && runs dbus-daemon \
    || fail "held-port: the program, its store and a session bus were not among the demo's processes:"$'\n'"$during"
  # What the demo's own bus says stays in the demo's folder, off the terminal.
  ! grep -q '^dbus-daemon\[' "$work/out" || fail "held-port: the demo's session bus spoke on the terminal."
  echo "check_demo: with port $held held by another server and no session bus, the main window came up" \
       "against the demo's own store; the demo's processes (its session bus too) ended with it."
  # The demo says in its own words why the engine runs without its sandbox; the engine's own line
  # would only repeat it.
  ! grep -q 'Sandboxing disabled by user' "$work/out" \
    || fail "held-port: the web engine's sandbox line reached the terminal."
  echo "check_demo: $(grep -c 'without its sandbox' "$work/out") sandbox notice."
fi

# 3. The demo ends before the main window (its store cannot start on such a port): this check says
# so at once, not after its time limit.
if part ended; then
  said=$( (run_demo ended DEMO_PORT=no-port) 2>&1 >/dev/null)
  grep -q "^check_demo: ended: the demo ended after [0-9]* s with status 1, before the main window appeared\.\$" <<<"$said" \
    && ! grep -q "did not appear within" <<<"$said" \
    || fail "ended: a demo that ended at once was reported as:"$'\n'"$said"
  grep -q "the local store did not start on port no-port" <<<"$said" \
    || fail "ended: the demo's own words were not shown:"$'\n'"$said"
  echo "check_demo: a demo that ended before its window was reported as such."
fi

# Milliseconds since the Epoch.
millis() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# 4. A signal ends the demo while it sets up or builds. The demo runs its real set-up and build
# scripts; what is slow is the machine's own commands, which come first in PATH for the demo
# alone: a dpkg-query that waits on (as behind apt's lock), and, in a new build folder that must
# be configured, a cmake whose compiler goes on when told to end (TERM and HUP ignored), so that
# it is killed 10 s after TERM. Every process of the step must end with the demo.
if part steps; then
  mkdir -p "$work/slow-setup" "$work/slow-build"
  # Named by their own names in the process list: no env in their first line.
  cat >"$work/slow-setup/dpkg-query" <<'SH'
#!/bin/bash
sleep 600 &
wait
SH
  cat >"$work/slow-build/cmake" <<'SH'
#!/bin/bash
(trap '' TERM HUP && exec sleep 600) &
wait
SH
  chmod +x "$work/slow-setup/dpkg-query" "$work/slow-build/cmake"
  steps=${CHECK_DEMO_STEPS:-TERM:setup HUP:setup TERM:build HUP:build terminal}
  for run in $steps; do
    [[ $run == *:* ]] || continue
    how=${run%%:*} step=${run#*:}
    name=step-$step-$how
    case $step in
      setup) slow=dpkg-query env=(PATH="$work/slow-setup:$PATH") least=0 ;;
      build) slow=cmake env=(PATH="$work/slow-build:$PATH" BUILD_DIR="$work/$name/build") least=10000 ;;
    esac
    # Started with HUP ignored, as under nohup: the demo gets it as a terminal gives it.
    [[ $how == HUP ]] && trap '' HUP
    start_demo "$name" "${env[@]}" DEMO_PORT="$(free_port)"
    trap - HUP
    deadline=$((SECONDS + limit))
    until during=$(marked) && runs "$slow" && runs sleep; do
      kill -0 $demo 2>/dev/null || { demo_ended 0; fail "$name: the demo ended with status $status before its $step."; }
      ((SECONDS < deadline)) || fail "$name: the $step did not start within $limit s."
      sleep 0.1
    done
    sent=$(millis)
    kill -$how $demo
    demo_ended 60 || fail "$name: the demo went on for a minute after $how during its $step:"$'\n'"$(marked)"
    took=$(($(millis) - sent))
    left=$(marked)
    [[ -z $left ]] || fail "$name: left running after the demo ended:"$'\n'"$left"$'\n'"(while it ran:"$'\n'"$during)"
    [[ $how == TERM ]] && expect=143 || expect=129
    ((status == expect)) || fail "$name: the demo ended with status $status, not $expect."
    # What ignores TERM is killed 10 s after it, by the clock, however slow the machine.
    ((took >= least && took < least + 5000)) \
      || fail "$name: the demo ended $took ms after $how, not within 5 s of $((least / 1000)) s."
    echo "check_demo: $how to the demo during its $step: it ended after $took ms with status $status, and" \
         "everything its $step had started with it."
  done

  [[ " $steps " == *" terminal "* ]] || steps=""
fi

# At a terminal, with the demo in its foreground: the set-up asks on the terminal, as sudo asks for
# a password, and gets what is typed; then Ctrl+C, typed during the set-up, ends it and the demo.
# Once more with a set-up that goes on after the answer, leaving a child behind in its group (one
# that ignores Ctrl+C): the child ends with the set-up, and Ctrl+C, typed once the program has
# started, reaches the demo and ends it and all it started.
if [[ -n ${steps:-} ]]; then
  mkdir -p "$work/ask-setup"
  cat >"$work/ask-setup/dpkg-query" <<SH
#!/bin/bash
printf 'Password for the set-up: ' >/dev/tty
stty -echo </dev/tty
read -r line </dev/tty
stty echo </dev/tty
echo "\$line" >"\$CHECK_DEMO_ANSWER"
if [[ \$CHECK_DEMO_UNTIL == program ]]; then
  sleep 600 >/dev/null 2>&1 &
  exec $(command -v dpkg-query) "\$@"
fi
sleep 600 &
wait
SH
  chmod +x "$work/ask-setup/dpkg-query"
  cat >"$work/terminal.py" <<'PY'
import os, pty, select, sys, time
import as_terminal
# Runs the demo as a terminal runs a command in its foreground: on a terminal of its own, which
# it controls. Types argv[1] at the set-up's question, then Ctrl+C once the answer has arrived
# (the file argv[2]), or, with argv[5] "program", once the demo has started the program (a
# process named Quillora with CHECK_DEMO_MARK). Prints the demo's exit status; exits 1 at a step
# that does not come within argv[3] seconds. What the terminal showed goes to argv[4].
answer, answer_file, seconds, out_file, until = sys.argv[1:6]
deadline = time.monotonic() + float(seconds)
pid, fd = pty.fork()
if pid == 0:
    as_terminal.exec_demo()
said = b""
def read_until(done, what):
    global said
    while not done():
        if time.monotonic() > deadline:
            with open(out_file, "wb") as out:
                out.write(said)
            sys.exit("%s within %s s" % (what, seconds))
        if select.select([fd], [], [], 0.1)[0]:
            try:
                said += os.read(fd, 4096)
            except OSError:
                pass
def program():
    mark = ("CHECK_DEMO_MARK=" + os.environ["CHECK_DEMO_MARK"]).encode()
    for p in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open(f"/proc/{p}/comm").read().strip() == "Quillora" and \
                    mark in open(f"/proc/{p}/environ", "rb").read().split(b"\0"):
                return True
        except OSError:
            pass
    return False
def ended():
    global status
    got, status = os.waitpid(pid, os.WNOHANG)
    return got == pid
read_until(lambda: b"Password for the set-up: " in said, "the set-up asked nothing")
os.write(fd, answer.encode() + b"\n")
read_until(lambda: os.path.exists(answer_file) and open(answer_file).read().endswith("\n"),
           "the set-up got no answer")
if until == "program":
    read_until(program, "the demo did not start the program")
os.write(fd, b"\x03")
read_until(ended, "the demo did not end after Ctrl+C")
print(os.waitstatus_to_exitcode(status))
with open(out_file, "wb") as out:
    out.write(said)
PY
  for until in setup program; do
    name=terminal-$until
    mark="$name-$$-$RANDOM$RANDOM"
    marks+=("$mark")
    mkdir -p "$work/$name"
    status=$(env PATH="$work/ask-setup:$PATH" CHECK_DEMO_ANSWER="$work/$name/answer" CHECK_DEMO_UNTIL="$until" \
      CHECK_DEMO_MARK="$mark" DEMO_PORT="$(free_port)" DEMO_DATA_HOME="$work/$name/data" \
      DEMO_CONFIG_HOME="$work/$name/config" DEMO_CACHE_HOME="$work/$name/cache" \
      python3 "$work/terminal.py" typed-answer "$work/$name/answer" "$limit" "$work/out" "$until" 2>&1) \
      || fail "$name: $status"
    [[ $(<"$work/$name/answer") == typed-answer ]] || fail "$name: the set-up got \"$(<"$work/$name/answer")\"."
    deadline=$((SECONDS + 30))
    while [[ -n $(marked) ]] && ((SECONDS < deadline)); do sleep 0.2; done
    left=$(marked)
    [[ -z $left ]] || fail "$name: left running after the demo ended:"$'\n'"$left"
    ((status == 130)) || fail "$name: the demo ended with status $status after Ctrl+C, not 130."
    echo "check_demo: at a terminal, the set-up got what was typed at its question, and Ctrl+C during the $until" \
         "ended the demo and all it started."
  done
fi

# 5. A signal ends the demo or the program while the program has only just started, before it
# handles any signal: TERM or HUP to the demo, Ctrl+C (INT to the whole process group, as a
# terminal sends it; twice), the program killed, or a program that does not end on TERM. The
# program is held stopped the moment it starts, and let go once the demo has told it to end, so
# that it ends before it handles TERM, with a failure status. Everything the demo started must
# still end with it, and its port must be free. The program that does not end is killed 10 s after
# TERM by the clock, on a machine so busy that each sleep takes five times as long as asked (a
# sleep that does so comes first in PATH for the demo alone). HUP comes to a demo started with HUP
# ignored, as under nohup.
if part signals; then
  mkdir -p "$work/slow-sleep"
  cat >"$work/slow-sleep/sleep" <<SH
#!/usr/bin/env bash
exec $(command -v sleep) "\$(awk -v s="\$1" 'BEGIN { print s * 5 }')"
SH
  chmod +x "$work/slow-sleep/sleep"
  cat >"$work/catch.py" <<'PY'
import os, signal, sys, time
def status(pid):
    with open(f"/proc/{pid}/status") as f:
        return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
def bit(mask, sig):
    return int(mask, 16) >> (sig - 1) & 1
deadline = time.monotonic() + float(sys.argv[3])
if sys.argv[1] == "program":
    # Stops the program as soon as the demo (pid argv[2]) has started it; prints its pid.
    demo = sys.argv[2]
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{demo}/task/{demo}/children") as f:
                children = f.read().split()
        except OSError:
            sys.exit("the demo ended before it started the program")
        for pid in children:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() != "Quillora":
                        continue
                os.kill(int(pid), signal.SIGSTOP)
                while status(pid)["State"][0] != "T":
                    time.sleep(0.001)
                caught = status(pid)["SigCgt"]
            except (OSError, KeyError):
                continue
            print(pid, flush=True)
            if any(bit(caught, s) for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)):
                sys.exit(3)
            sys.exit(0)
        time.sleep(0.001)
    sys.exit("the demo did not start the program in time")
else:
    # Waits until TERM waits for the stopped process argv[2].
    while time.monotonic() < deadline:
        try:
            s = status(sys.argv[2])
        except OSError:
            sys.exit(1)
        if bit(s["ShdPnd"], signal.SIGTERM) or bit(s["SigPnd"], signal.SIGTERM):
            sys.exit(0)
        time.sleep(0.01)
    sys.exit(1)
PY
  for how in ${CHECK_DEMO_SIGNALS:-TERM HUP Ctrl+C KILL stuck}; do
    name=signal-${how/+/-}
    port=$(free_port)
    env=()
    [[ $how == stuck ]] && env=(PATH="$work/slow-sleep:$PATH")
    for ((try = 1; ; try++)); do
      [[ $how == HUP ]] && trap '' HUP
      start_demo "$name" "${no_bus[@]}" "${env[@]}" DEMO_PORT="$port"
      trap - HUP
      caught=0
      app=$(python3 "$work/catch.py" program $demo "$limit") || caught=$?
      [[ -n $app ]] || { kill -KILL -- -$demo 2>/dev/null; fail "$name: the program was not found started: $caught"; }
      ((caught == 0)) && break
      # It handled signals already (a machine too busy to catch it at once): again, a few times.
      kill -CONT "$app"
      kill -KILL -- -$demo 2>/dev/null
      demo_ended 30
      ((try < 3)) || fail "$name: the program handled signals before it could be stopped, $try times."
    done
    during=$(marked)
    runs quillora-devsto && runs dbus-daemon \
      || fail "$name: the store and a session bus were not among the demo's processes:"$'\n'"$during"
    sent=$(millis)
    case $how in
      TERM | stuck) kill -TERM $demo; expect=143 ;;
      HUP) kill -HUP $demo; expect=129 ;;
      Ctrl+C) kill -INT -- -$demo; expect=130 ;;
      KILL) kill -KILL "$app"; expect=137 ;;
    esac
    if [[ $how != KILL ]]; then
      python3 "$work/catch.py" pending "$app" 30 || fail "$name: the demo did not tell the program to end."
      # Pressed again while the demo ends, as an impatient user does.
      [[ $how == Ctrl+C ]] && kill -INT -- -$demo
      # One that never ends on TERM is killed in the end.
      [[ $how == stuck ]] || kill -CONT "$app"
    fi
    demo_ended 60 || { kill -CONT "$app"; fail "$name: the demo went on for a minute after it was told to end."; }
    took=$(($(millis) - sent))
    if [[ $how == stuck ]]; then
      ((took >= 10000 && took < 15000)) \
        || fail "$name: the demo ended $took ms after TERM, not within 5 s of killing the program at 10 s."
    fi
    left=$(marked)
    [[ -z $left ]] || fail "$name: left running after the demo ended:"$'\n'"$left"$'\n'"(while it ran:"$'\n'"$during)"
    python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null \
      || fail "$name: port $port is still held after the demo ended."
    ((status == expect)) || fail "$name: the demo ended with status $status, not $expect."
    # The demo speaks for itself: no job report of bash's.
    ! grep -Eq 'line [0-9]+: +[0-9]+ (Killed|Terminated|Hangup)' "$work/out" \
      || fail "$name: bash's job report reached the terminal:"$'\n'"$(cat "$work/out")"
    [[ $how != KILL ]] || grep -qx 'scripts/demo: Quillora was killed.' "$work/out" \
      || fail "$name: the demo did not say that the program was killed."
    case $how in
      TERM | HUP) said="$how to the demo" ;;
      Ctrl+C) said="Ctrl+C, twice," ;;
      KILL) said="the program killed" ;;
      stuck) said="TERM to the demo, the program not ending on it (killed; the demo ended after $took ms)," ;;
    esac
    echo "check_demo: $said before the program handled signals: the demo ended with status $status;" \
         "its store and session bus ended with it, port $port is free."
  done
fi
