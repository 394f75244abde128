#!/usr/bin/python3
"""idle_ws_client.py [port]: one browser-extension connection kept open, as a browser with the
companion extension keeps it. Connects to ws://127.0.0.1:<port> with the extension's Origin,
answers every ping with a pong and prints each text message it receives. Standard library only."""
import base64
import os
import socket
import struct
import sys
import time

ORIGIN = "chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge"


def connect(port):
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.1)
    sys.exit("idle_ws_client: nothing listens on port %d" % port)


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def send_frame(sock, opcode, payload):
    # A client masks every frame it sends.
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([0x80 | len(payload)])
    else:
        head += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(head + mask + masked)


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9234
    sock = connect(port)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n"
                  % (port, key, ORIGIN)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exact(sock, 1)
    if not head.startswith(b"HTTP/1.1 101"):
        sys.exit("idle_ws_client: refused: " + head.split(b"\r\n")[0].decode(errors="replace"))
    print("connected", flush=True)
    try:
        while True:
            first, second = read_exact(sock, 2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                length = struct.unpack("!H", read_exact(sock, 2))[0]
            elif length == 127:
                length = struct.unpack("!Q", read_exact(sock, 8))[0]
            payload = read_exact(sock, length)
            if opcode == 0x9:
                send_frame(sock, 0xA, payload)
            elif opcode == 0x1:
                print(payload.decode(errors="replace"), flush=True)
            elif opcode == 0x8:
                send_frame(sock, 0x8, payload[:2])
                break
    except EOFError:
        pass


if __name__ == "__main__":
    main()
