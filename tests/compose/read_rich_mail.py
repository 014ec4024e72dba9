"""Reads one message with Python's email package (policy default) and its
HTML part with html.parser, and prints what the compose tests check as JSON:
the part tree, the plain and HTML texts, Content-IDs, img sources, link
targets (also as urllib.parse splits them), the elements met, attachment
names and the unsubscribe headers.
A format=flowed plain part is read as a reader of RFC 3676 shows it."""
import email
import email.policy
import json
import os
import sys
import urllib.parse
from html.parser import HTMLParser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from read_mail import unflow  # noqa: E402


class Elements(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.srcs = []
        self.hrefs = []
        self.attrs = []
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs.append([tag, [[k, v] for k, v in attrs]])
        for k, v in attrs:
            if tag == "img" and k == "src":
                self.srcs.append(v)
            if tag == "a" and k == "href":
                self.hrefs.append(v)

    def handle_data(self, data):
        self.text.append(data)


def tree(part):
    if part.is_multipart():
        return part.get_content_type() + "(" + ",".join(tree(p) for p in part.get_payload()) + ")"
    return part.get_content_type()


def url_parts(url):
    """A URL as urllib.parse reads it: the path's segments and the query's
    pairs, each percent-decoded."""
    split = urllib.parse.urlsplit(url)
    return {"scheme": split.scheme,
            "segments": [urllib.parse.unquote(s) for s in split.path.split("/")],
            "query": urllib.parse.parse_qsl(split.query, keep_blank_values=True),
            "fragment": split.fragment}


def main(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    out = {"tree": tree(msg), "plain": None, "html": None, "cids": [], "attachments": [],
           "defects": [], "unsubscribe": msg.get("List-Unsubscribe"),
           "unsubscribePost": msg.get("List-Unsubscribe-Post"),
           "headerNames": [k for k in msg.keys()]}
    for part in msg.walk():
        out["defects"] += [type(d).__name__ for d in part.defects]
        if part.get_content_type() == "multipart/related":
            out["relatedType"] = part.get_param("type")
        if part.is_multipart():
            continue
        if part["Content-ID"]:
            out["cids"].append(str(part["Content-ID"]).strip("<>"))
        if part.get_content_disposition() == "attachment":
            out["attachments"].append(part.get_filename())
        elif part.get_content_type() == "text/plain" and out["plain"] is None:
            plain = part.get_content().replace("\r\n", "\n")
            if part.get_param("format", "").lower() == "flowed":
                ends = plain.endswith("\n")
                plain = unflow(plain[:-1] if ends else plain,
                               part.get_param("delsp", "").lower() == "yes")
                plain += "\n" if ends else ""
            out["plain"] = plain
        elif part.get_content_type() == "text/html" and out["html"] is None:
            out["html"] = part.get_content()
    if out["html"] is not None:
        p = Elements()
        p.feed(out["html"])
        p.close()
        out.update({"tags": p.tags, "srcs": p.srcs, "hrefs": p.hrefs, "elementAttrs": p.attrs,
                    "htmlText": "".join(p.text),
                    "hrefParts": [url_parts(h) for h in p.hrefs]})
    if out["unsubscribe"]:
        out["unsubscribeParts"] = [url_parts(u.strip(" <>"))
                                   for u in str(out["unsubscribe"]).split(",")]
    print(json.dumps(out))


main(sys.argv[1])
