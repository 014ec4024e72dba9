#!/usr/bin/python3
"""A local SMTP server for trying Posmeran: it listens on 127.0.0.1 only and
writes every message it receives, as the server got it, into a folder
(one .eml file per message, numbered), with the envelope in a header line
"X-Envelope: MAIL FROM / RCPT TO" on top. Stops on SIGTERM or Ctrl-C.

usage: capture_smtp.py PORT OUTBOX_DIR
"""
import os
import signal
import sys

from aiosmtpd.controller import Controller


class Capture:
    def __init__(self, outbox):
        self.outbox = outbox
        self.count = len([n for n in os.listdir(outbox) if n.endswith(".eml")])

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.outbox, "%04d.eml" % self.count)
        envelope_line = "X-Envelope: MAIL FROM:<%s> RCPT TO:%s\r\n" % (
            envelope.mail_from, ",".join("<%s>" % r for r in envelope.rcpt_tos))
        with open(path, "wb") as f:
            f.write(envelope_line.encode("utf-8"))
            f.write(envelope.original_content)
        print("captured %s for %s" % (os.path.basename(path), ", ".join(envelope.rcpt_tos)),
              flush=True)
        return "250 OK message captured"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    port, outbox = int(sys.argv[1]), sys.argv[2]
    os.makedirs(outbox, exist_ok=True)
    controller = Controller(Capture(outbox), hostname="127.0.0.1", port=port)
    controller.start()
    print("capture server on 127.0.0.1:%d, writing into %s" % (port, outbox), flush=True)
    try:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
        signal.sigwait({signal.SIGTERM, signal.SIGINT})
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
