"""A scripted SMTP peer for the transport tests.

Usage: scripted_smtp_server.py SCRIPT

Listens on 127.0.0.1 on a port of the system's choice, prints "PORT <n>"
on stdout, serves exactly one connection by playing SCRIPT, then exits.
Each line of SCRIPT is one step:

  S: text      send "text" CR LF
  RAW: text    send text as it stands (Python escapes such as \\r\\n allowed)
  C: pattern   read one line and match it (fnmatch) against the pattern
  DATA         read message lines up to the "." line
  SLEEP: secs  pause
  CLOSE        close the connection normally
  RESET        drop the connection with a TCP reset
  HANG         answer nothing more; wait for the client to go away

After the last step the server reads until the client closes. Every line
received is echoed on stdout as "C: line". A line that does not match, or
a line received after the script ended, is reported on stderr and makes the
exit status 1.
"""

import asyncio
import codecs
import fnmatch
import socket
import struct
import sys

WAIT_LIMIT = 60  # seconds; no test runs that long


def log(text):
    print(text, flush=True)


async def serve(reader, writer, steps, done):
    status = 0

    async def read_line():
        line = await asyncio.wait_for(reader.readline(), WAIT_LIMIT)
        if not line:
            return None
        text = line.rstrip(b"\r\n").decode("latin-1")
        log("C: " + text)
        return text

    try:
        for kind, arg in steps:
            if kind == "S":
                writer.write(arg.encode("latin-1") + b"\r\n")
                await writer.drain()
            elif kind == "RAW":
                writer.write(codecs.decode(arg, "unicode_escape").encode("latin-1"))
                await writer.drain()
            elif kind == "C":
                line = await read_line()
                if line is None or not fnmatch.fnmatchcase(line, arg):
                    print(f"expected {arg!r}, got {line!r}", file=sys.stderr, flush=True)
                    status = 1
                    break
            elif kind == "DATA":
                while True:
                    line = await read_line()
                    if line is None or line == ".":
                        break
            elif kind == "SLEEP":
                await asyncio.sleep(float(arg))
            elif kind == "CLOSE":
                writer.close()
                done.set_result(status)
                return
            elif kind == "RESET":
                sock = writer.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                done.set_result(status)
                return
            elif kind == "HANG":
                while await read_line() is not None:
                    pass
                break
        else:
            while True:
                line = await read_line()
                if line is None:
                    break
                print(f"unexpected after the script: {line!r}", file=sys.stderr, flush=True)
                status = 1
    except (asyncio.TimeoutError, ConnectionError) as error:
        print(f"connection: {error!r}", file=sys.stderr, flush=True)
        status = 1
    writer.close()
    done.set_result(status)


def parse(path):
    steps = []
    with open(path, encoding="utf-8") as script:
        for raw in script:
            line = raw.rstrip("\n")
            if not line.strip():
                continue
            for kind in ("S", "RAW", "C", "SLEEP"):
                if line.startswith(kind + ": ") or line == kind + ":":
                    steps.append((kind, line[len(kind) + 2:]))
                    break
            else:
                steps.append((line.strip(), ""))
    return steps


async def main():
    steps = parse(sys.argv[1])
    loop = asyncio.get_running_loop()
    done = loop.create_future()
    taken = False

    async def handle(reader, writer):
        nonlocal taken
        if taken:
            writer.close()
            return
        taken = True
        await serve(reader, writer, steps, done)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    log(f"PORT {server.sockets[0].getsockname()[1]}")
    try:
        status = await asyncio.wait_for(done, WAIT_LIMIT)
    except asyncio.TimeoutError:
        print("no client came", file=sys.stderr, flush=True)
        status = 1
    server.close()
    return status


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
