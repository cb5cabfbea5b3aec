#!/usr/bin/env python3
"""Stands where the suite must not reach: a name server on 127.0.0.1:53 (UDP and TCP) that refuses
every query, and audio server sockets that close every connection. Each attempt is written to the
log given as the first argument, one line each, so that the caller can fail the run on any.
Further arguments are the paths of the audio sockets to listen on."""
import os
import select
import socket
import sys


def query_name(packet):
    labels, i = [], 12
    while i < len(packet) and packet[i]:
        n = packet[i]
        labels.append(packet[i + 1:i + 1 + n].decode("ascii", "replace"))
        i += 1 + n
    return ".".join(labels) or "?"


def refusal(packet):
    # Same id and question, the answer flag set, response code 5 (refused).
    return packet[:2] + bytes([0x80 | (packet[2] & 0x01), 0x05]) + packet[4:12] + packet[12:]


def main():
    log = open(sys.argv[1], "a", buffering=1)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 53))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", 53))
    tcp.listen(16)
    audio = {}
    for path in sys.argv[2:]:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        os.chmod(path, 0o777)
        s.listen(16)
        audio[s] = path
    print("ready", file=log)
    while True:
        ready, _, _ = select.select([udp, tcp] + list(audio), [], [])
        for s in ready:
            if s is udp:
                packet, peer = udp.recvfrom(4096)
                if len(packet) > 12:
                    print("name lookup: " + query_name(packet), file=log)
                    udp.sendto(refusal(packet), peer)
            elif s is tcp:
                conn, _ = tcp.accept()
                conn.settimeout(1)
                try:
                    data = conn.recv(4096)
                    print("name lookup: " + query_name(data[2:]), file=log)
                except OSError:
                    print("name lookup over TCP", file=log)
                conn.close()
            else:
                conn, _ = s.accept()
                print("audio server: " + audio[s], file=log)
                conn.close()


if __name__ == "__main__":
    main()
