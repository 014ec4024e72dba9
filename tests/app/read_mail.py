"""Reads stored messages with Python's email package, for the send run tests.

Usage: read_mail.py FILE.eml...

Prints one JSON array: per message its From, To, Cc, Subject, the text of
its body (line ends as LF) and every attachment as file name and base64 of
its bytes.
"""

import base64
import email
import email.policy
import json
import sys


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = ""
    attachments = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_filename():
            attachments.append({"name": part.get_filename(),
                                "data": base64.b64encode(part.get_payload(decode=True)).decode()})
        elif part.get_content_type() == "text/plain" and not body:
            body = part.get_content().replace("\r\n", "\n")
    return {"from": str(msg.get("From", "")), "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")), "subject": str(msg.get("Subject", "")),
            "body": body, "attachments": attachments}


print(json.dumps([read(p) for p in sys.argv[1:]]))
