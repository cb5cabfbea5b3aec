#!/usr/bin/env bash
# bench_download against a file server outside the project: installs nginx, wget, /usr/bin/time
# and (for --beside-load) stress-ng from Debian when they are missing (the bench alone needs them),
# serves the bench files from memory (tmpfs) on a free loopback port, runs the bench, and stops the
# server again.
# Usage: bench/download-nginx.sh [--beside-load] [rounds]   (BUILD_DIR defaults to build; BENCH_ALSO
# names another build's bench_download to fetch beside ours, see bench_download.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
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
chmod 0755 "$dir"
cleanup() { [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$dir/files" "$dir/logs"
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
echo "nginx $("$NGINX" -v 2>&1 | sed 's/.*\///') on 127.0.0.1:$port, files in $dir (tmpfs)"
rc=0
"$BUILD_DIR/bench/bench_download" --serve "$dir/files" --base "http://127.0.0.1:$port" "$@" || rc=$?
if [ -s "$dir/logs/error.log" ]; then
    echo "nginx error log:"
    tail -n 20 "$dir/logs/error.log"
fi
exit $rc
