"""An aiosmtpd server for the send run tests.

Usage: send_run_smtpd.py DIR

Like tests/net/aiosmtpd_store.py (prints "PORT <n>", stores NNNNN.eml with
its envelope in NNNNN.env, runs until stdin closes), and besides:
- RCPT TO an address starting with "reject" is refused with 550;
- a message for an address starting with "slow" is answered after 3 s
  (its whole text received, "HOLD <recipients>" is logged first);
- RCPT TO an address starting with "throttle" is answered, the first time
  only, "421 4.7.0 Try again later, closing connection", and the connection
  closes; one starting with "busy" gets the same, asking for 300 s, always;
- RCPT TO an address starting with "dmarc" is refused with 550 5.7.26 while
  the file DIR/refuse-domain exists;
- a message for an address starting with "putoff" is put off once with a 451
  and a long reason, then taken.
Every command line received is appended to DIR/commands.txt.
"""

import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.throttled = set()
        self.put_off = set()

    def log(self, line):
        with open(os.path.join(self.folder, "commands.txt"), "a", encoding="utf-8") as out:
            out.write(line + "\n")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.log("RCPT " + address)
        closing = None
        if address.startswith("throttle") and address not in self.throttled:
            self.throttled.add(address)
            closing = "421 4.7.0 Try again later, closing connection"
        elif address.startswith("busy"):
            closing = "421 4.7.0 Try again in 300 seconds, closing connection"
        if closing:
            await server.push(closing)
            server.transport.close()
            return "250 never seen"
        if address.startswith("dmarc") and os.path.exists(
                os.path.join(self.folder, "refuse-domain")):
            return ("550 5.7.26 Unauthenticated email from example.org is not accepted due to "
                    "the domain's DMARC policy")
        if address.startswith("reject"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_RSET(self, server, session, envelope):
        self.log("RSET")
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        busy = [a for a in envelope.rcpt_tos if a.startswith("putoff") and a not in self.put_off]
        if busy:
            self.put_off.update(busy)
            return "451 4.3.2 " + "Try again later, " * 12 + "please"
        if any(a.startswith("slow") for a in envelope.rcpt_tos):
            self.log("HOLD " + " ".join(envelope.rcpt_tos))
            await asyncio.sleep(3)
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
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
