#!/usr/bin/env bash
# Runs the README's demo command on a virtual screen, as whoever runs the tests (root on the
# build machines), and passes when the main window comes up.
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
data=$(mktemp -d)
out=$(mktemp)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DEMO_PORT=$port DEMO_DATA_HOME=$data DEMO_CONFIG_HOME=$data/config DEMO_CACHE_HOME=$data/cache setsid scripts/demo >"$out" 2>&1 &
demo=$!
found=""
while ((SECONDS < limit)); do
  # The main window is the program's top-level window titled "Quillora", mapped at its full size.
  while read -r id w; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && [[ $w -ge 800 ]] && found=$id
  done < <(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillora": ("Quillora".* \([0-9]*\)x[0-9]*+.*/\1 \2/p')
  [[ -n $found ]] && break
  kill -0 $demo 2>/dev/null || break
  sleep 0.5
done
kill -- -$demo 2>/dev/null; sleep 1; kill -9 -- -$demo 2>/dev/null
if [[ -z $found ]]; then
  echo "check_demo: the main window did not appear within ${limit} s; the demo command said:" >&2
  cat "$out" >&2
  rm -rf "$data" "$out"
  exit 1
fi
echo "check_demo: the main window came up ($(grep -c 'without its sandbox' "$out") sandbox notice)."
rm -rf "$data" "$out"
