"""Uploads a fixed number of distinct punches and prints how long it took.

    python3 attlog_upload.py <port> <path?query> <lines-per-body> <bodies> <connections> <expect>

Sends <bodies> POST requests of <lines-per-body> ATTLOG lines each to 127.0.0.1:<port>,
over <connections> keep-alive connections at once, and prints one line
"<punches> punches in <seconds> s". "{conn}" in <path?query> stands for the number of the
connection (0-based), so that each connection can speak for a terminal of its own.
Punch k (0-based) is user 1 + k % 1000 at
2026-01-01 00:00:00 UTC plus k // 1000 seconds, so no two punches are alike. The requests
are built before the clock starts. Every answer must be status 200; with <expect> not
"-" its body must also equal <expect> ("{lines}" stands for <lines-per-body>). Exits with
status 1 on any other answer.
"""
import datetime
import socket
import sys
import threading
import time

port, target, lines, bodies, conns, expect = (int(sys.argv[1]), sys.argv[2], int(sys.argv[3]),
                                              int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
expect = None if expect == "-" else expect.replace("{lines}", str(lines)).encode()

base = datetime.datetime(2026, 1, 1)
stamps = [(base + datetime.timedelta(seconds=s)).strftime("%Y-%m-%d %H:%M:%S")
          for s in range((lines * bodies + 999) // 1000)]


def request(b, conn):
    text = "".join(f"{1 + k % 1000}\t{stamps[k // 1000]}\t0\t1\t0\t0\t0\n"
                   for k in range(b * lines, (b + 1) * lines)).encode()
    path = target.replace("{conn}", str(conn))
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: text/plain\r\n"
            f"Content-Length: {len(text)}\r\n\r\n").encode()
    return head + text


requests = [request(b, b % conns) for b in range(bodies)]
failures = []


def answer(sock, pending):
    """Reads one response from sock; returns (status, body, rest of the buffer)."""
    while b"\r\n\r\n" not in pending:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed before the answer")
        pending += chunk
    head, _, pending = pending.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(pending) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed inside the answer")
        pending += chunk
    return status, pending[:length], pending[length:]


def client(mine):
    try:
        sock = socket.create_connection(("127.0.0.1", port))
        pending = b""
        for req in mine:
            sock.sendall(req)
            status, body, pending = answer(sock, pending)
            if status != 200 or (expect is not None and body != expect):
                failures.append(f"answer {status} {body[:200]!r}")
                return
        sock.close()
    except OSError as err:
        failures.append(str(err))


threads = [threading.Thread(target=client, args=(requests[i::conns],)) for i in range(conns)]
start = time.perf_counter()
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.perf_counter() - start
if failures:
    sys.exit(f"attlog_upload: {len(failures)} connection(s) failed, first: {failures[0]}")
print(f"{lines * bodies} punches in {elapsed:.6f} s")
