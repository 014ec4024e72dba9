"""Reads a message with Python's email package (policy default) and prints
what it holds as JSON: sender, recipients, decoded subject, body text and
every attachment's bytes (Base64). Uuencoded files in a plain body are read
with binascii. Used by the layout tests to check our output independently."""
import base64
import binascii
import email
import email.policy
import json
import re
import sys


def mailboxes(header):
    if header is None:
        return []
    return [{"name": a.display_name, "address": a.addr_spec} for a in header.addresses]


def leaves(part, out):
    if part.is_multipart() and part.get_content_type() != "message/rfc822":
        for sub in part.get_payload():
            leaves(sub, out)
    else:
        out.append(part)


def is_body(part):
    return (part.get_content_maintype() == "text" and part.get_filename() is None
            and part.get_content_disposition() != "attachment")


def uu_files(text):
    """The files of "begin NNN name" ... "end" sections, and the text before."""
    files = []
    lines = text.split("\n")
    plain = []
    i = 0
    while i < len(lines):
        m = re.match(r"^begin [0-7]{3} (.*)$", lines[i].rstrip("\r"))
        if not m:
            if not files:
                plain.append(lines[i])
            i += 1
            continue
        data = b""
        i += 1
        while i < len(lines) and lines[i].rstrip("\r") not in ("end",):
            line = lines[i].rstrip("\r")
            if line and line != "`":
                data += binascii.a2b_uu(line)
            i += 1
        files.append({"filename": m.group(1), "contentType": None,
                      "data": base64.b64encode(data).decode()})
        i += 1
    return "\n".join(plain), files


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    result = {
        "sender": (mailboxes(msg["From"]) or [None])[0],
        "to": mailboxes(msg["To"]),
        "cc": mailboxes(msg["Cc"]),
        "bcc": mailboxes(msg["Bcc"]),
        "subject": str(msg["Subject"]) if msg["Subject"] is not None else "",
        "body": None,
        "attachments": [],
        "defects": [str(d) for d in msg.defects],
    }
    parts = []
    leaves(msg, parts)
    if parts and is_body(parts[0]):
        result["body"] = parts[0].get_content()
        parts = parts[1:]
        if msg.get("Mime-Version") is None:
            result["body"], result["attachments"] = uu_files(result["body"])
    for part in parts:
        if part.get_content_type() == "message/rfc822":
            data = part.get_payload(0).as_bytes(policy=email.policy.default.clone(linesep="\r\n"))
        else:
            data = part.get_payload(decode=True) or b""
        result["attachments"].append({"filename": part.get_filename(),
                                      "contentType": part.get_content_type(),
                                      "data": base64.b64encode(data).decode()})
    json.dump(result, sys.stdout, ensure_ascii=False)


main()
