#!/usr/bin/env python3
"""A TCP relay that resets each client connection after a random number of bytes.

Every accepted connection gets its own budget, drawn between --min-bytes and --max-bytes; once the
server has sent that many bytes towards the client, the client side is closed with a TCP reset
(SO_LINGER 0) in the middle of whatever it was receiving, as a mobile network or a middlebox does.
Bounded: at most --max-connections at once, and a connection idle for --idle seconds is closed.
"""
import argparse
import random
import socket
import struct
import sys
import threading


def relay(src, dst, budget):
    """Copies src to dst until src ends or fails, or the budget (None: none) is spent; returns
    the bytes copied."""
    sent = 0
    while budget is None or sent < budget:
        want = 65536 if budget is None else min(65536, budget - sent)
        try:
            data = src.recv(want)
            if not data:
                break
            dst.sendall(data)
        except OSError:
            break
        sent += len(data)
    return sent


def shut(sock, how):
    try:
        sock.shutdown(how)
    except OSError:
        pass


def serve(args):
    rng = random.Random(args.seed)
    slots = threading.BoundedSemaphore(args.max_connections)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    host, port = args.listen.rsplit(":", 1)
    listener.bind((host, int(port)))
    listener.listen(64)
    up_host, up_port = args.to.rsplit(":", 1)
    print(f"reset_proxy: listening on {args.listen}", flush=True)

    def handle(client, number, budget):
        try:
            upstream = socket.create_connection((up_host, int(up_port)), timeout=10)
        except OSError as e:
            print(f"reset_proxy: connection {number}: upstream failed: {e}", flush=True)
            client.close()
            slots.release()
            return
        for s in (client, upstream):
            s.settimeout(args.idle)

        def upward():
            relay(client, upstream, None)
            shut(upstream, socket.SHUT_WR)

        up = threading.Thread(target=upward, daemon=True)
        up.start()
        sent = relay(upstream, client, budget)
        if sent >= budget:
            print(f"reset_proxy: connection {number}: reset after {sent} bytes", flush=True)
            # With a zero linger time the close sends a reset; the shutdown first wakes the
            # thread blocked reading this socket, which would otherwise keep it open.
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            shut(client, socket.SHUT_RD)
        else:
            shut(client, socket.SHUT_RDWR)
        up.join(args.idle + 1)
        client.close()
        upstream.close()
        slots.release()

    number = 0
    while True:
        client, _ = listener.accept()
        if not slots.acquire(timeout=args.idle):
            client.close()
            continue
        number += 1
        budget = rng.randint(args.min_bytes, args.max_bytes)
        threading.Thread(target=handle, args=(client, number, budget), daemon=True).start()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--listen", required=True, help="HOST:PORT to accept on")
    p.add_argument("--to", required=True, help="HOST:PORT of the server")
    p.add_argument("--min-bytes", type=int, default=1 << 20)
    p.add_argument("--max-bytes", type=int, default=8 << 20)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--max-connections", type=int, default=64)
    p.add_argument("--idle", type=float, default=120)
    args = p.parse_args()
    if not 0 < args.min_bytes <= args.max_bytes:
        sys.exit("reset_proxy: need 0 < --min-bytes <= --max-bytes")
    serve(args)


if __name__ == "__main__":
    main()
