#!/usr/bin/python3
"""A websocket IQ server for tests, built on python3-websockets (a second
implementation of the framing beside Beast): permessage-deflate on, every
message it sends fragmented.

  ws_iq_server.py start STATEDIR   serve on 127.0.0.1 (a free port) in the background;
                                   STATEDIR/port and STATEDIR/pid appear once it listens
                                   (no port file when websockets is not installed: the
                                   tests that need the server then skip)
  ws_iq_server.py stop STATEDIR    stop the server started with STATEDIR

Protocol: an "addReceiver" is granted id 7 (the reply in two fragments); a
"subscribeToIQ" makes the server send the frames the request path asks for,
/tone/<frames>/<centre Hz>/<tone offset Hz>, each 4113-byte frame in three
fragments: 512 samples of 0.5 * exp(j 2 pi offset n / 48000), float32, n running
on across frames. A client that did not negotiate deflate is closed with 4000.
"""
import asyncio
import math
import os
import signal
import struct
import subprocess
import sys
import time


def tone_frame(first, centre, offset):
    parts = [bytes([3, 0, 0, 0, 0]), struct.pack("<d", centre), bytes(4)]
    samples = bytearray()
    for n in range(first, first + 512):
        phase = 2.0 * math.pi * offset * n / 48000.0
        samples += struct.pack("<ff", 0.5 * math.cos(phase), 0.5 * math.sin(phase))
    return b"".join(parts) + bytes(samples)


async def handle(ws, path):
    import websockets
    if not ws.extensions:
        await ws.close(4000, "deflate expected")
        return
    parts = path.strip("/").split("/")
    frames, centre, offset = 0, 7074000.0, 1000.0
    if len(parts) == 4 and parts[0] == "tone":
        frames, centre, offset = int(parts[1]), float(parts[2]), float(parts[3])
    try:
        async for message in ws:
            if not isinstance(message, str):
                continue
            if '"addReceiver"' in message:
                await ws.send(['{"cmd":"addReceiverResponse",', '"ID":7}'])
            elif '"subscribeToIQ"' in message:
                for f in range(frames):
                    frame = tone_frame(512 * f, centre, offset)
                    await ws.send([frame[:1000], frame[1000:3000], frame[3000:]])
    except websockets.ConnectionClosed:
        pass


async def serve(statedir):
    import websockets
    server = await websockets.serve(handle, "127.0.0.1", 0, compression="deflate", max_size=2**20)
    port = server.sockets[0].getsockname()[1]
    tmp = os.path.join(statedir, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, os.path.join(statedir, "port"))
    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop
    server.close()
    await server.wait_closed()


def ours(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"ws_iq_server.py" in f.read()
    except OSError:
        return False


def stop(statedir):
    pidfile = os.path.join(statedir, "pid")
    if os.path.exists(pidfile):
        pid = int(open(pidfile).read())
        if ours(pid):
            os.kill(pid, signal.SIGTERM)
            for _ in range(100):
                if not ours(pid):
                    break
                time.sleep(0.02)
        os.remove(pidfile)
    for name in ("port",):
        path = os.path.join(statedir, name)
        if os.path.exists(path):
            os.remove(path)


def main():
    command, statedir = sys.argv[1], sys.argv[2]
    if command == "serve":
        asyncio.run(serve(statedir))
    elif command == "start":
        os.makedirs(statedir, exist_ok=True)
        stop(statedir)
        try:
            import websockets  # noqa: F401
        except ImportError:
            print("python3-websockets is not installed: no server")
            return 0
        log = open(os.path.join(statedir, "log"), "w")
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", statedir],
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        with open(os.path.join(statedir, "pid"), "w") as f:
            f.write(str(child.pid))
        for _ in range(500):
            if os.path.exists(os.path.join(statedir, "port")):
                return 0
            if child.poll() is not None:
                print(open(os.path.join(statedir, "log")).read())
                return 1
            time.sleep(0.01)
        return 1
    elif command == "stop":
        stop(statedir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
