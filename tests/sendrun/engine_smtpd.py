"""A scriptable aiosmtpd server for the send engine tests.

Usage: engine_smtpd.py DIR

Prints "PORT <n>", stores each accepted message as NNNNN.eml with its
envelope (sender, then recipients) in NNNNN.env, and runs until stdin
closes. Before each MAIL, RCPT and DATA it reads DIR/rules.json (when
present): a list of rules

  {"on": "connect"|"ehlo"|"mail"|"rcpt"|"data", "to": "prefix", "times": N,
   "reply": "451 4.7.1 ...", "drop": true, "close": true, "delay": seconds}

A rule applies to a command whose recipient (for "mail" and "data": any
recipient of the message so far, for "mail" none is needed) starts with
"to" (missing: any), at most "times" times (missing: always). "reply"
answers the command instead of accepting it; "drop" (only with "data")
stores the message and then drops the connection without a reply, as a
server that crashed after taking it; "close" closes the connection after
the reply (or, with "rcpt" and no reply, instead of one), as a server saying
421 does; "delay" waits before answering.
"connect" replaces the greeting, "ehlo" answers EHLO ("limits": announce
RFC 9422 LIMITS with these parameters). The counts of applied
rules live in this process.
Every command is appended to DIR/commands.txt.
"""

import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.used = {}
        self.rules_text = None

    def log(self, line):
        with open(os.path.join(self.folder, "commands.txt"), "a", encoding="utf-8") as out:
            out.write(line + "\n")

    def rule(self, on, addresses):
        path = os.path.join(self.folder, "rules.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # New rules start their counts afresh.
        if text != self.rules_text:
            self.rules_text = text
            self.used = {}
        rules = json.loads(text)
        for i, r in enumerate(rules):
            if r.get("on") != on:
                continue
            prefix = r.get("to")
            if prefix and not any(a.startswith(prefix) for a in addresses):
                continue
            if "times" in r and self.used.get(i, 0) >= r["times"]:
                continue
            self.used[i] = self.used.get(i, 0) + 1
            return r
        return None

    async def apply(self, r):
        if r and r.get("delay"):
            await asyncio.sleep(float(r["delay"]))
        return r.get("reply") if r else None

    async def refuse(self, server, r, reply):
        """Answers with `reply`; closes the connection after it when asked."""
        if r and r.get("close"):
            if reply:
                await server.push(reply)
            server.transport.close()
        return reply or "250 never seen"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        r = self.rule("ehlo", [])
        reply = await self.apply(r)
        if reply:
            await self.refuse(server, r, reply)
            return [reply] if not (r and r.get("close")) else []
        session.host_name = hostname
        if r and r.get("limits"):
            responses.insert(-1, "250-LIMITS " + r["limits"])
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.log("MAIL " + address)
        r = self.rule("mail", [])
        reply = await self.apply(r)
        if reply:
            return await self.refuse(server, r, reply)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.log("RCPT " + address)
        r = self.rule("rcpt", [address])
        reply = await self.apply(r)
        if reply or (r and r.get("close")):
            return await self.refuse(server, r, reply)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        r = self.rule("data", envelope.rcpt_tos)
        reply = await self.apply(r)
        if reply and not (r and r.get("drop")):
            self.log("DATA refused")
            return await self.refuse(server, r, reply)
        self.count += 1
        base = os.path.join(self.folder, f"{self.count:05d}")
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content)
        with open(base + ".env", "w", encoding="utf-8") as out:
            out.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        self.log("DATA stored")
        if r and r.get("drop"):
            server.transport.abort()
            return "250 never seen"
        return "250 2.0.0 OK stored"


class Server(SMTP):
    async def _handle_client(self):
        r = self.event_handler.rule("connect", [])
        if r:
            self.event_handler.log("CONNECT refused")
            reply = await self.event_handler.apply(r)
            self._writer.write(reply.encode() + b"\r\n")
            await self._writer.drain()
            self.transport.close()
            return
        self.event_handler.log("CONNECT")
        await super()._handle_client()


async def main():
    handler = Store(sys.argv[1])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: Server(handler, hostname="engine.test", data_size_limit=None), "127.0.0.1", 0)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
