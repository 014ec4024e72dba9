"""Reads stored messages with Python's email package, for the send run tests.

Usage: read_mail.py FILE.eml...

Prints one JSON array: per message its From, To, Cc, Subject, the text of
its body (line ends as LF) and every attachment as file name and base64 of
its bytes; besides, "unflowed": the body's text as a reader of RFC 3676
shows it (flowed lines joined, when the part says format=flowed), and
"longest": the length of the message's longest line, without its CR LF.
"""

import base64
import email
import email.policy
import json
import sys


def unflow(text, delsp):
    """RFC 3676 4.1-4.4: a line ending in a blank (other than the signature
    separator "-- ") flows into the next one of the same quote depth;
    one leading blank of a line is stuffing and goes."""
    paragraphs = []
    open_depth = None
    for line in text.split("\n"):
        depth = len(line) - len(line.lstrip(">"))
        line = line[depth:]
        if line.startswith(" "):
            line = line[1:]
        flowed = line.endswith(" ") and line != "-- "
        if flowed and delsp:
            line = line[:-1]
        if open_depth is not None and open_depth == depth:
            paragraphs[-1] = (paragraphs[-1][0], paragraphs[-1][1] + line)
        else:
            paragraphs.append((depth, line))
        open_depth = depth if flowed else None
    return "\n".join(">" * d + (" " if d else "") + t for d, t in paragraphs)


def read(path):
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    longest = max(len(line.rstrip(b"\r")) for line in raw.split(b"\n"))
    body = ""
    unflowed = ""
    attachments = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_filename():
            attachments.append({"name": part.get_filename(),
                                "data": base64.b64encode(part.get_payload(decode=True)).decode()})
        elif part.get_content_type() == "text/plain" and not body:
            body = part.get_content().replace("\r\n", "\n")
            unflowed = body
            if part.get_param("format", "").lower() == "flowed":
                ends = body.endswith("\n")
                unflowed = unflow(body[:-1] if ends else body,
                                  part.get_param("delsp", "").lower() == "yes")
                unflowed += "\n" if ends else ""
    return {"from": str(msg.get("From", "")), "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")), "subject": str(msg.get("Subject", "")),
            "body": body, "unflowed": unflowed, "longest": longest,
            "attachments": attachments}


if __name__ == "__main__":
    print(json.dumps([read(p) for p in sys.argv[1:]]))
