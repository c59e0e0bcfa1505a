#!/usr/bin/env python3
"""A cwdaemon client on loopback for the end-to-end tests.

    cwdaemon_client.py PORT COUNT RATE TEXT [--flood PER_SECOND [--flood-sockets N]]
                       [--wait SECONDS]

Sends COUNT requests TEXT, n and "^" (n from 0, written in characters the
station drops, so that only TEXT is keyed), RATE a second, from one
socket, and prints every reply that comes back to that socket as it
comes, one a line, CR LF shown as "\\r\\n" and n's characters as "#n",
until COUNT replies have come or none has come for --wait seconds (10).
With --flood, other sockets (N of them in turn, 1 unless told) send
datagrams that ask nothing (unknown escapes, dropped characters),
PER_SECOND a second, from before the first request until the replies are
in; the last line is then "flood SENT SECONDS". Everything is bounded in
time and stays on 127.0.0.1.
"""
import argparse
import multiprocessing
import socket
import time


# Octal digits as characters the station keys nothing for.
DIGITS = "#%[]{}|`"


def number(n):
    return "".join(DIGITS[int(d)] for d in "%o" % n)


def shown(reply, text, count):
    s = reply.decode("latin-1")
    if s.startswith(text) and s.endswith("\r\n"):
        code = s[len(text):-2]
        if code and all(c in DIGITS for c in code):
            n = int("".join(str(DIGITS.index(c)) for c in code), 8)
            if n < count and number(n) == code:
                s = "%s#%d\r\n" % (text, n)
    return s.replace("\r", "\\r").replace("\n", "\\n")


def flood(port, per_second, sockets, stop, result):
    """Runs in a process of its own, so that the client's reading never
    waits for it."""
    outs = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(sockets)]
    for out in outs:
        out.setblocking(False)
    junk = [b"\x1bq", b"%%%%", b"\x1b2x", b"\x1b", b"#[]"]
    sent = 0  # due and tried
    delivered = 0  # taken by the system
    start = time.monotonic()
    while not stop.is_set():
        # Sends what is due by now, in bursts of at most 200.
        due = int((time.monotonic() - start) * per_second)
        burst = min(due - sent, 200)
        if burst <= 0:
            time.sleep(0.0005)
            continue
        for i in range(burst):
            try:
                outs[(sent + i) % sockets].sendto(junk[(sent + i) % len(junk)], ("127.0.0.1", port))
                delivered += 1
            except BlockingIOError:
                pass
        sent += burst
    result[0] = delivered
    result[1] = time.monotonic() - start
    for out in outs:
        out.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("count", type=int)
    parser.add_argument("rate", type=float)
    parser.add_argument("text")
    parser.add_argument("--flood", type=int, default=0)
    parser.add_argument("--flood-sockets", type=int, default=1)
    parser.add_argument("--wait", type=float, default=10)
    args = parser.parse_args()

    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    client.bind(("127.0.0.1", 0))
    stop = multiprocessing.Event()
    flooded = multiprocessing.Array("d", 2)
    flooder = None
    if args.flood:
        flooder = multiprocessing.Process(target=flood, args=(args.port, args.flood, args.flood_sockets, stop, flooded))
        flooder.start()
        time.sleep(0.5)  # the flood is under way

    replies = []

    def read(until):
        while len(replies) < args.count:
            left = until - time.monotonic()
            if left <= 0:
                return
            client.settimeout(left)
            try:
                data, _ = client.recvfrom(1024)
            except socket.timeout:
                return
            replies.append(data)
            print(shown(data, args.text, args.count), flush=True)

    start = time.monotonic()
    for n in range(args.count):
        client.sendto((args.text + number(n) + "^").encode(), ("127.0.0.1", args.port))
        # Reads what comes back meanwhile, keeping to the rate.
        read(start + (n + 1) / args.rate)
    last = len(replies)
    while len(replies) < args.count:
        read(time.monotonic() + args.wait)
        if len(replies) == last:
            break
        last = len(replies)
    stop.set()
    if flooder:
        flooder.join(10)
        if flooder.is_alive():
            flooder.kill()
    if flooder:
        print("flood %d %.2f" % (flooded[0], flooded[1]))


if __name__ == "__main__":
    main()
