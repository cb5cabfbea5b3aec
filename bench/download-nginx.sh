#!/usr/bin/env bash
# bench_download against a file server outside the project: installs nginx, wget, /usr/bin/time
# and (for --beside-load) stress-ng from Debian when they are missing (the bench alone needs them),
# serves the bench files from memory (tmpfs) on a free loopback port, runs the bench, and stops the
# server again.
# Usage: bench/download-nginx.sh [--beside-load] [rounds]   (BUILD_DIR defaults to build; BENCH_ALSO
# names another build's bench_download to fetch beside ours, see bench_download.cpp)
# Everything the bench writes (the served files, every client's downloads) goes to a tmpfs of its
# own, mounted for the run (as root; elsewhere a folder in /dev/shm), never into the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR=$(realpath "$BUILD_DIR")
[ -z "${BENCH_ALSO:-}" ] || export BENCH_ALSO=$(realpath "$BENCH_ALSO")
NGINX=$(command -v nginx || true)
[ -z "$NGINX" ] && [ -x /usr/sbin/nginx ] && NGINX=/usr/sbin/nginx
missing=()
[ -z "$NGINX" ] && missing+=(nginx-light)
command -v wget >/dev/null || missing+=(wget)
[ -x /usr/bin/time ] || missing+=(time)
command -v curl >/dev/null || missing+=(curl)
for a in "$@"; do
    [ "$a" = --beside-load ] && ! command -v stress-ng >/dev/null && missing+=(stress-ng)
done
if ((${#missing[@]})); then
    SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -z "$NGINX" ] && NGINX=/usr/sbin/nginx
# nginx started as root serves as "nobody": the folder (mktemp makes it 0700) and the files the
# bench writes into it must be readable by others.
umask 022
dir=$(mktemp -d /dev/shm/quillora-nginx-XXXXXX)
mounted=""
# The sources (2 GiB) and four clients' downloads of them, with room to spare.
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=12g,mode=0755 quillora-bench "$dir" 2>/dev/null; then
    mounted=1
fi
chmod 0755 "$dir"
cleanup() {
    [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    if [ -n "$mounted" ]; then
        # nginx's workers may take a moment to let go of the files.
        for _ in 1 2 3 4 5 6 7 8 9 10; do umount "$dir" 2>/dev/null && break; sleep 0.5; done
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$dir/files" "$dir/logs" "$dir/work"
cat > "$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $dir/tmp;
    proxy_temp_path $dir/tmp;
    fastcgi_temp_path $dir/tmp;
    uwsgi_temp_path $dir/tmp;
    scgi_temp_path $dir/tmp;
    server {
        listen 127.0.0.1:$port;
        root $dir/files;
        default_type application/octet-stream;
    }
}
CONF
mkdir -p "$dir/tmp"
"$NGINX" -p "$dir" -c "$dir/nginx.conf"
where="tmpfs /dev/shm"
[ -z "$mounted" ] || where="a tmpfs of its own"
echo "nginx $("$NGINX" -v 2>&1 | sed 's/.*\///') on 127.0.0.1:$port, files and downloads in $dir ($where)"
rc=0
# The downloads land in the bench's current folder.
(cd "$dir/work" && "$BUILD_DIR/bench/bench_download" --serve "$dir/files" --base "http://127.0.0.1:$port" "$@") || rc=$?
if [ -s "$dir/logs/error.log" ]; then
    echo "nginx error log:"
    tail -n 20 "$dir/logs/error.log"
fi
exit $rc
