"""Reads stored Markdown/HTML messages with Python's email package.

Usage: read_rich_mail.py FILE.eml...

Prints one JSON array: per message its MIME tree as text, e.g.
"multipart/mixed(multipart/alternative(text/plain,text/html),text/plain)",
its List-Unsubscribe and List-Unsubscribe-Post headers (null when absent),
the text/plain part's text, the text/html part's text, the tags that
html.parser finds in it with their attributes, the Content-IDs of the parts
inside multipart/related, and the file name of each attachment.
"""

import email
import email.policy
import json
import sys
from html.parser import HTMLParser


class Tags(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.text = ""

    def handle_starttag(self, tag, attrs):
        self.tags.append({"tag": tag, "attrs": dict(attrs)})

    def handle_data(self, data):
        self.text += data


def tree(part):
    if part.is_multipart():
        return part.get_content_type() + "(" + ",".join(tree(p) for p in part.iter_parts()) + ")"
    return part.get_content_type()


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    plain = html = None
    cids = []
    attachments = []
    for part in msg.walk():
        if part.get_content_type() == "multipart/related":
            cids += [p["Content-ID"] for p in part.iter_parts() if p["Content-ID"]]
        if part.is_multipart():
            continue
        if part.get_filename() and part.get_content_disposition() == "attachment":
            attachments.append(part.get_filename())
        elif part.get_content_type() == "text/plain" and plain is None:
            plain = part.get_content().replace("\r\n", "\n")
        elif part.get_content_type() == "text/html" and html is None:
            html = part.get_content()
    parser = Tags()
    parser.feed(html or "")
    return {"tree": tree(msg),
            "unsubscribe": msg.get("List-Unsubscribe"),
            "unsubscribePost": msg.get("List-Unsubscribe-Post"),
            "plain": plain, "html": html, "tags": parser.tags, "htmlText": parser.text,
            "cids": cids, "attachments": attachments}


print(json.dumps([read(p) for p in sys.argv[1:]]))
