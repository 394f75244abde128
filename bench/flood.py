#!/usr/bin/python3
"""Floods Pinlet's WebSocket bridge as any local process can, and reports how Pinlet holds up.

Runs the real application with a descriptor limit it cannot raise (soft and hard limit both
--nofile), on a Messages database in a temporary home, beside a private session bus with the test
notification service. The scenarios:

- connections (the default): connects one extension client, then opens --connections more and
  holds them; during the flood it writes a new code into the database, checks that the first
  client receives it, and times a client that arrives during the flood. It prints the
  application's processor use, open descriptors and resident size before, during and after.
- pings: --connections extension clients (250 by default here) send pings for --seconds and never
  read the pongs; prints the resident size before, its peak during the flood, and 30 s after the
  clients have gone.
- origins: for --seconds, clients with a foreign Origin connect, are refused and come back at
  once; prints the lines and bytes the application wrote to standard error meanwhile.
- onboarding: no Messages database for --seconds, so the onboarding checks for it every 5 s;
  prints what reached standard error.

Needs root for its own network namespace (port 9234 is shared by everything on the machine):

    python3 bench/flood.py --build build [--scenario pings]

The standard library and Debian's /usr/bin/python3 suffice.
"""

import argparse
import base64
import errno
import json
import os
import re
import selectors
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import uuid

PORT = 9234
ORIGIN = "chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

SCHEMA = """
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
    service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    handle_id INTEGER DEFAULT 0, service TEXT, date INTEGER, is_from_me INTEGER DEFAULT 0,
    is_read INTEGER DEFAULT 0, cache_roomnames TEXT);
CREATE INDEX message_idx_date ON message(date);
"""


def database_time(seconds_since_epoch):
    """Nanoseconds since 2001-01-01 UTC, as the Messages database counts."""
    return int((seconds_since_epoch - 978307200) * 1_000_000_000)


def add_code(database, text, when=None):
    connection = sqlite3.connect(database)
    with connection:
        connection.execute(
            "INSERT OR IGNORE INTO handle (id, country, service) VALUES ('+15550100', 'us', 'SMS')")
        connection.execute(
            "INSERT INTO message (guid, text, handle_id, service, date) VALUES "
            "(?, ?, (SELECT ROWID FROM handle WHERE id = '+15550100'), 'SMS', ?)",
            (str(uuid.uuid4()).upper(), text, database_time(when or time.time())))
    connection.close()


def handshake_bytes(origin=ORIGIN):
    key = base64.b64encode(os.urandom(16)).decode()
    return ("GET / HTTP/1.1\r\nHost: 127.0.0.1:9234\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            f"Origin: {origin}\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n"
            "User-Agent: Mozilla/5.0 Chrome/156.0.0.0 Safari/537.36\r\n\r\n").encode()


class Client:
    """One blocking extension client: handshake, then text messages."""

    def __init__(self, timeout):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
        self.buffer = b""

    def handshake(self):
        """The status of the answer, or None when the server closed without one."""
        self.sock.sendall(handshake_bytes())
        while b"\r\n\r\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                return None
            self.buffer += data
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        return int(head.split(b" ")[1])

    def next_text(self, deadline):
        """The next text message as JSON, skipping pings; None at the end of the connection."""
        while True:
            frame = self._frame()
            if frame is not None:
                opcode, payload = frame
                if opcode == 1:
                    return json.loads(payload)
                if opcode == 8:
                    return None
                continue
            if time.monotonic() >= deadline:
                return None
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = self.sock.recv(65536)
            except TimeoutError:
                return None
            except OSError:
                data = b""
            if not data:
                return None
            self.buffer += data

    def _frame(self):
        if len(self.buffer) < 2:
            return None
        opcode = self.buffer[0] & 0x0F
        length = self.buffer[1] & 0x7F
        offset = 2
        if length == 126:
            if len(self.buffer) < 4:
                return None
            length = struct.unpack(">H", self.buffer[2:4])[0]
            offset = 4
        elif length == 127:
            if len(self.buffer) < 10:
                return None
            length = struct.unpack(">Q", self.buffer[2:10])[0]
            offset = 10
        if len(self.buffer) < offset + length:
            return None
        payload = self.buffer[offset:offset + length]
        self.buffer = self.buffer[offset + length:]
        return opcode, payload

    def close(self):
        self.sock.close()


class Flood:
    """Many non-blocking connections that each send a handshake and then hold still."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.sockets = {}
        self.served = 0
        self.closed = 0
        self.failed = 0

    def open(self, count):
        for _ in range(count):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setblocking(False)
            result = sock.connect_ex(("127.0.0.1", PORT))
            if result not in (0, errno.EINPROGRESS):
                self.failed += 1
                sock.close()
                continue
            self.sockets[sock] = {"sent": False, "answer": b"", "state": "pending"}
            self.selector.register(sock, selectors.EVENT_WRITE | selectors.EVENT_READ)
            self.pump(0)

    def pump(self, seconds):
        """Sends handshakes as sockets connect and reads what comes back."""
        deadline = time.monotonic() + seconds
        while True:
            for key, events in self.selector.select(timeout=max(0, deadline - time.monotonic())):
                sock = key.fileobj
                entry = self.sockets[sock]
                if events & selectors.EVENT_WRITE and not entry["sent"]:
                    try:
                        sock.send(handshake_bytes())
                        entry["sent"] = True
                    except OSError:
                        self._ended(sock, entry)
                        continue
                    self.selector.modify(sock, selectors.EVENT_READ)
                if events & selectors.EVENT_READ:
                    try:
                        data = sock.recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        self._ended(sock, entry)
                    elif entry["state"] == "pending":
                        entry["answer"] += data
                        if entry["answer"].startswith(b"HTTP/1.1 101"):
                            entry["state"] = "served"
                            self.served += 1
            if time.monotonic() >= deadline:
                return

    def _ended(self, sock, entry):
        if entry["state"] != "served":
            self.closed += 1
        entry["state"] = "ended"
        self.selector.unregister(sock)
        sock.close()
        del self.sockets[sock]

    def pending(self):
        return sum(1 for entry in self.sockets.values() if entry["state"] == "pending")

    def close_all(self):
        for sock in list(self.sockets):
            self.selector.unregister(sock)
            sock.close()
        self.sockets.clear()


def process_times(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def sample(pid, seconds, work=None):
    """Processor use over `seconds`, or over `work`, in percent of one core; descriptors and
    resident size at the end."""
    start_cpu, start = process_times(pid), time.monotonic()
    if work:
        work(seconds)
    else:
        time.sleep(seconds)
    cpu = 100 * (process_times(pid) - start_cpu) / (time.monotonic() - start)
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    with open(f"/proc/{pid}/statm") as statm:
        resident = int(statm.read().split()[1]) * PAGE_SIZE / (1024 * 1024)
    return {"cpu": cpu, "fds": descriptors, "rss": resident}


def describe(name, figures):
    return (f"{name:<14} cpu {figures['cpu']:5.1f} %  descriptors {figures['fds']:5d}  "
            f"resident {figures['rss']:6.1f} MiB")


def wait_for_port(deadline):
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def resident_mib(pid):
    with open(f"/proc/{pid}/statm") as statm:
        return int(statm.read().split()[1]) * PAGE_SIZE / (1024 * 1024)


def masked_frame(opcode, payload):
    """A client frame: masked, as RFC 6455 asks of clients."""
    mask = os.urandom(4)
    header = bytes([0x80 | opcode, 0x80 | len(payload)])
    return header + mask + bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))


class Application:
    """Pinlet in a temporary home beside a private session bus with the test notification
    service, its standard output and standard error each in a file of their own."""

    def __init__(self, args, with_database=True, logging_rules=None):
        self.build = os.path.abspath(args.build)
        self.home = tempfile.mkdtemp(prefix="pinlet-flood-")
        self.database = os.path.join(self.home, "Library", "Messages", "chat.db")
        self.children = []
        self.nofile = args.nofile
        self.with_database = with_database
        self.logging_rules = logging_rules
        self.stdout_path = os.path.join(self.home, "pinlet.out")
        self.stderr_path = os.path.join(self.home, "pinlet.err")
        self.pid = None

    def __enter__(self):
        os.makedirs(os.path.dirname(self.database))
        if self.with_database:
            connection = sqlite3.connect(self.database)
            connection.executescript(SCHEMA)
            connection.close()
            add_code(self.database, "Your Acme code is 482913", time.time() - 3600)

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.children.append(bus)
        address = bus.stdout.readline().strip()
        environment = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                           DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen")
        environment.pop("QT_LOGGING_RULES", None)
        if self.logging_rules:
            environment["QT_LOGGING_RULES"] = self.logging_rules
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        server = os.path.join(self.build, "tests", "support", "pinlet-test-notification-server")
        self.children.append(subprocess.Popen([server], env=environment))
        time.sleep(0.5)

        app = os.path.join(self.build, "Pinlet", "pinlet")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(["prlimit", f"--nofile={self.nofile}:{self.nofile}", app],
                                            env=environment, stdout=out, stderr=err)
        self.children.append(self.process)
        self.pid = self.process.pid
        return self

    def wait_until_listening(self):
        if not wait_for_port(time.monotonic() + 30):
            sys.exit("pinlet did not start listening:\n" + "\n".join(self.stderr_lines()[-20:]))
        time.sleep(2)  # the first sync has run: the backlog code is recorded, not pushed

    def stderr_size(self):
        return os.path.getsize(self.stderr_path)

    def stderr_lines(self, start=0, end=None):
        with open(self.stderr_path, "rb") as err:
            err.seek(start)
            data = err.read() if end is None else err.read(end - start)
        return data.decode(errors="replace").splitlines()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def __exit__(self, *exc):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
        shutil.rmtree(self.home, ignore_errors=True)


SUPPRESSED = re.compile(r" \(suppressed (\d+) repeats\)$")


def occurrences(line):
    """How many log lines one line of standard error stands for: itself, or the repeats it
    says were suppressed."""
    match = SUPPRESSED.search(line)
    return int(match.group(1)) if match else 1


def distinct_lines(lines, limit=8):
    """The most frequent lines, without their time stamps, with their counts."""
    counts = {}
    for line in lines:
        text = line.split(" ", 1)[1] if " " in line else line
        counts[text] = counts.get(text, 0) + 1
    ranked = sorted(counts.items(), key=lambda item: -item[1])
    return [f"  {count} x {text[:150]}" for text, count in ranked[:limit]]


def connections_scenario(args):
    with Application(args, logging_rules="pinlet.*.info=true") as app:
        app.wait_until_listening()
        database = app.database

        first = Client(timeout=10)
        assert first.handshake() == 101, "the first client was refused"
        assert first.next_text(time.monotonic() + 10)["event"] == "app.ready"

        before = sample(app.pid, 3)

        flood = Flood()
        flood_start = time.monotonic()
        arriving = sample(app.pid, 0, lambda _: (flood.open(args.connections), flood.pump(3)))
        flood_open = time.monotonic() - flood_start

        # A client arriving during the flood is served or closed at once.
        arrival_start = time.monotonic()
        try:
            late = Client(timeout=30)
            status = late.handshake()
            late_outcome = f"answered {status}" if status else "closed without an answer"
            if status == 101:
                ready = late.next_text(time.monotonic() + 10)
                late_outcome += ", then " + (ready["event"] if ready else "closed")
            late.close()
        except ConnectionResetError:
            late_outcome = "closed by the app (connection reset)"
        except OSError as error:
            late_outcome = f"failed: {error}"
        late_seconds = time.monotonic() - arrival_start

        # A new code written during the flood reaches the client connected before it.
        written = time.monotonic()
        add_code(database, "Your Globex verification code is 731904")
        received = None
        while time.monotonic() - written < 15:
            message = first.next_text(written + 15)
            if message is None:
                break
            if message.get("event") == "code.received":
                received = (message["data"]["code"], time.monotonic() - written)
                break

        held_flood = sample(app.pid, 3, flood.pump)
        held = len(flood.sockets)
        unanswered = flood.pending()
        flood.close_all()
        time.sleep(4)
        after = sample(app.pid, 3)

        # Clients that each send all but the last byte of a frame of the largest size.
        frames = []
        frame_closed = 0
        for _ in range(args.big_frames):
            client = Client(timeout=10)
            if client.handshake() != 101:
                frame_closed += 1
                continue
            size = 10 * 1024 * 1024
            header = bytes([0x81, 0xFF]) + struct.pack(">Q", size) + b"\0\0\0\0"
            try:
                client.sock.sendall(header + b"a" * (size - 1))
            except OSError:
                frame_closed += 1
                continue
            frames.append(client)
        held_frames = sample(app.pid, 3)
        close_codes = {}
        for client in frames:
            client.sock.setblocking(False)
            try:
                data = client.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            client.buffer += data
            while (frame := client._frame()) is not None:
                if frame[0] == 8 and len(frame[1]) >= 2:
                    code = struct.unpack(">H", frame[1][:2])[0]
                    close_codes[code] = close_codes.get(code, 0) + 1
        for client in frames:
            client.close()
        time.sleep(4)
        after_frames = sample(app.pid, 3)

        first.close()
        app.stop()
        lines = app.stderr_lines()
        errors = [line for line in lines if " Error: " in line]
        reads = sum(occurrences(line) for line in lines if "Successfully loaded" in line)

        print(f"descriptor limit of the app: soft {args.nofile}, hard {args.nofile}")
        print(f"flood: {args.connections} connections opened in {flood_open:.1f} s; "
              f"served {flood.served}, closed by the app {flood.closed}, still unanswered {unanswered}, "
              f"connect failed {flood.failed}; held at the end {held}")
        print(f"client arriving during the flood: {late_outcome} after {late_seconds * 1000:.0f} ms")
        if received:
            print(f"code written during the flood: {received[0]} received by the first client "
                  f"{received[1]:.1f} s after the write")
        else:
            print("code written during the flood: NOT received by the first client")
        print(describe("before", before))
        print(describe("flood arriving", arriving))
        print(describe("flood held", held_flood))
        print(describe("after", after))
        print(f"{args.big_frames} clients each holding 10 MiB - 1 byte of a frame: refused {frame_closed}, "
              f"close frames received {close_codes or 'none'}")
        print(describe("frames held", held_frames))
        print(describe("after frames", after_frames))
        # Standard error keeps three of a repeated line a minute and counts the rest once the minute
        # is over: the repeats of the last minute are not in it.
        print(f"database reads on the app's standard error: at least {reads}")
        print(f"error lines in the app's log: {len(errors)}")
        seen = set()
        for line in errors:
            text = line.split(" Error: ", 1)[1]
            if text not in seen:
                seen.add(text)
                print(f"  {sum(1 for other in errors if other.endswith(text))} x {text}")
        return 0 if received and not unanswered else 1


def pings_scenario(args):
    """Clients that ping and never read: what the server queues for them is all it holds."""
    with Application(args) as app:
        app.wait_until_listening()
        before = resident_mib(app.pid)
        clients = []
        for _ in range(args.connections):
            client = Client(timeout=10)
            if client.handshake() != 101:
                client.close()
                continue
            client.sock.setblocking(False)
            clients.append(client)
        ping = masked_frame(0x9, b"p" * 125)
        burst = ping * 64
        peak = before
        sent = 0
        ended = 0
        deadline = time.monotonic() + args.seconds
        next_sample = 0
        while time.monotonic() < deadline and clients:
            wrote = False
            for client in list(clients):
                try:
                    sent += client.sock.send(burst)
                    wrote = True
                except BlockingIOError:
                    continue
                except OSError:
                    clients.remove(client)
                    client.close()
                    ended += 1
            if time.monotonic() >= next_sample:
                peak = max(peak, resident_mib(app.pid))
                next_sample = time.monotonic() + 0.25
            if not wrote:
                time.sleep(0.01)
        peak = max(peak, resident_mib(app.pid))
        during = resident_mib(app.pid)
        for client in clients:
            client.close()
        time.sleep(30)
        after = resident_mib(app.pid)
        lines = app.stderr_lines()
        app.stop()
        print(f"{args.connections} clients sent {sent / (1024 * 1024):.0f} MiB of pings in {args.seconds} s "
              f"without reading; {ended} were closed by the app, {len(clients)} held to the end")
        print(f"resident: before {before:.1f} MiB, peak {peak:.1f} MiB, at the end {during:.1f} MiB, "
              f"30 s after the clients left {after:.1f} MiB")
        print(f"standard error: {len(lines)} lines")
        print("\n".join(distinct_lines(lines)))
        return 0


def origins_scenario(args):
    """Connections from a foreign origin, each refused and replaced at once."""
    with Application(args) as app:
        app.wait_until_listening()
        start_bytes = app.stderr_size()
        start_lines = len(app.stderr_lines())
        selector = selectors.DefaultSelector()
        refused = 0

        def open_one():
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", PORT))
            selector.register(sock, selectors.EVENT_WRITE)

        for _ in range(args.connections):
            open_one()
        deadline = time.monotonic() + args.seconds
        while time.monotonic() < deadline:
            for key, events in selector.select(timeout=0.1):
                sock = key.fileobj
                if events & selectors.EVENT_WRITE:
                    try:
                        sock.send(handshake_bytes("https://example.org"))
                        selector.modify(sock, selectors.EVENT_READ)
                        continue
                    except OSError:
                        pass
                else:
                    try:
                        if sock.recv(65536):
                            continue
                    except OSError:
                        pass
                    refused += 1
                selector.unregister(sock)
                sock.close()
                open_one()
        end_bytes = app.stderr_size()
        lines = app.stderr_lines(start_bytes, end_bytes)
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        app.stop()
        print(f"{refused} connections with a foreign Origin refused in {args.seconds} s "
              f"({args.connections} at a time)")
        print(f"standard error during the flood: {len(lines)} lines, {end_bytes - start_bytes} bytes "
              f"({start_lines} lines before it)")
        print("\n".join(distinct_lines(lines)))
        return 0


def onboarding_scenario(args):
    """No Messages database: the onboarding looks for it every 5 seconds."""
    with Application(args, with_database=False) as app:
        time.sleep(args.seconds)
        lines = app.stderr_lines()
        app.stop()
        print(f"standard error in {args.seconds} s without a Messages database: {len(lines)} lines, "
              f"{sum(len(line) + 1 for line in lines)} bytes")
        print("\n".join(distinct_lines(lines)))
        return 0


SCENARIOS = {
    "connections": (connections_scenario, 2000, 0),
    "pings": (pings_scenario, 250, 20),
    "origins": (origins_scenario, 64, 30),
    "onboarding": (onboarding_scenario, 0, 60),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--scenario", choices=sorted(SCENARIOS), default="connections")
    parser.add_argument("--connections", type=int, help="clients at once (the scenario's own default)")
    parser.add_argument("--seconds", type=int, help="how long the flood lasts (the scenario's own default)")
    parser.add_argument("--nofile", type=int, default=1024, help="soft and hard descriptor limit of the app")
    parser.add_argument("--big-frames", type=int, default=20, help="clients that each hold an unfinished frame")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    run, connections, seconds = SCENARIOS[args.scenario]
    args.connections = connections if args.connections is None else args.connections
    args.seconds = seconds if args.seconds is None else args.seconds

    if not args.in_namespace:
        if os.geteuid() != 0:
            sys.exit("flood.py needs root for a network namespace of its own")
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(__file__), "--in-namespace",
                              "--build", args.build, "--scenario", args.scenario,
                              "--connections", str(args.connections), "--seconds", str(args.seconds),
                              "--nofile", str(args.nofile), "--big-frames", str(args.big_frames)])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # The flood itself needs more descriptors than it gives the app.
    import resource
    descriptors = max(args.connections, args.nofile) + 256
    resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
