#!/usr/bin/python3
"""The first run of the README: the sample project sent through the capture
server delivers one message per record into the outbox, each with its own
recipient, merged subject and attachment. Runs on a copy of samples/ with
the capture server on a free port of 127.0.0.1.

usage: sample_project_check.py POSMERAN_CLI SOURCE_DIR
"""
import email
import email.policy
import os
import shutil
import socket
import subprocess
import sys
import tempfile


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    cli, source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        samples = os.path.join(tmp, "samples")
        shutil.copytree(os.path.join(source, "samples"), samples,
                        ignore=shutil.ignore_patterns("outbox", "*.journal", "*.journal.*"))
        port = free_port()
        project = os.path.join(samples, "sample.pmj")
        with open(project, "rb") as f:
            lines = f.read().split(b"\r\n")
        assert lines[9] == b"10025", lines[9]
        lines[9] = str(port).encode()
        with open(project, "wb") as f:
            f.write(b"\r\n".join(lines))
        outbox = os.path.join(samples, "outbox")
        server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(source, "scripts", "capture_smtp.py"), str(port),
             outbox], stdout=subprocess.PIPE, text=True)
        try:
            ready = server.stdout.readline()
            assert "capture server on 127.0.0.1" in ready, ready
            run = subprocess.run([cli, "run", project], cwd=samples, capture_output=True,
                                 text=True, timeout=120)
            assert run.returncode == 0, run.stderr
            assert run.stderr == "", run.stderr
        finally:
            server.terminate()
            server.wait(timeout=30)
        names = sorted(os.listdir(outbox))
        assert names == ["0001.eml", "0002.eml", "0003.eml", "0004.eml"], names
        seen = {}
        for name in names:
            with open(os.path.join(outbox, name), "rb") as f:
                message = email.message_from_binary_file(f, policy=email.policy.default)
            attachments = [p.get_filename() for p in message.iter_attachments()]
            seen[str(message["To"]).strip()] = (str(message["Subject"]), attachments)
        expected = {
            "ann@example.com": "Penzance",
            "bob@example.com": "Truro",
            "carol@example.org": "St Ives",
            "zoe@example.org": "Falmouth, Cornwall",
        }
        assert sorted(seen) == sorted(expected), seen
        for to, city in expected.items():
            subject, attachments = seen[to]
            assert subject == "Opening day in " + city, (to, subject)
            assert attachments == [city + ".txt"], (to, attachments)
    print("sample project check passed")


if __name__ == "__main__":
    main()
