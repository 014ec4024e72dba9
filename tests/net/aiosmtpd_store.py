"""An aiosmtpd server that stores what it receives, for the transport tests.

Usage: aiosmtpd_store.py DIR

Listens on 127.0.0.1 on a port of the system's choice, prints "PORT <n>" on
stdout and stores every accepted message's bytes as DIR/NNNNN.eml (numbered
from 00001) with its envelope in DIR/NNNNN.env (the sender, then one
recipient a line). Runs until stdin closes.
"""

import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, f"{self.count:05d}")
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content)
        with open(base + ".env", "w", encoding="utf-8") as out:
            out.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        return "250 OK stored"


async def main():
    handler = Store(sys.argv[1])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="aiosmtpd.test", data_size_limit=None), "127.0.0.1", 0)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    # Run until the test closes our stdin.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
