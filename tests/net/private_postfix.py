"""Runs a private Postfix with a private Dovecot auth service, both under a
temporary folder, for the tests that need a real smtpd.

Usage: private_postfix.py --cert PEM --key PEM --user NAME --password SECRET

Postfix's smtpd listens on 127.0.0.1 on a free port with STARTTLS (the given
certificate), SASL through Dovecot's auth service on a unix socket inside the
queue folder, and relays for authenticated clients only. Every message for
example.com goes by virtual(8) into one Maildir. Nothing touches /etc/postfix,
the system's queue or the system's services; every lookup stays on the
loopback (no DNS, no peer name lookup).

Prints "READY PORT" on stdout once smtpd answers, then reads commands from
stdin, one a line:
  wait N SECONDS   waits until N messages are in the Maildir and the queue
                   is empty (or the time is up), then prints one JSON line:
                   count, distinct subjects, doubled subjects, messages still
                   queued, smtpd's sessions, TLS handshakes, messages
                   from a logged-in client, improperly pipelined commands
                   and, when anything is off, the end of the logs.
End of stdin (or SIGTERM) stops Postfix and Dovecot and removes the folder.
Needs root (Postfix runs its daemons as the "postfix" user).
"""

import argparse
import email
import email.policy
import json
import os
import pwd
import grp
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

POSTFIX = "/usr/sbin/postfix"
DOVECOT = "/usr/sbin/dovecot"
QUEUES = ("maildrop", "incoming", "active", "deferred", "hold")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, text, mode=0o644):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as e:
        return str(e)


class Instance:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="posmeran-postfix-")
        # The daemons run as postfix/dovecot and must reach their folders.
        os.chmod(self.root, 0o755)
        self.conf = os.path.join(self.root, "etc")
        self.queue = os.path.join(self.root, "queue")
        self.data = os.path.join(self.root, "data")
        self.mail = os.path.join(self.root, "mail")
        self.maildir = os.path.join(self.mail, "box")
        self.dovecot_dir = os.path.join(self.root, "dovecot")
        self.maillog = os.path.join(self.root, "maillog")
        self.dovecot_log = os.path.join(self.root, "dovecot.log")
        self.command_log = os.path.join(self.root, "commands.log")
        self.postfix_started = False
        self.dovecot = None
        self.probes = 0  # our own connections while waiting for smtpd

    def run(self, argv, timeout=60):
        # Output goes to a file: a daemon forked by the command keeps a pipe
        # open long after the command is done.
        with open(self.command_log, "a+") as log:
            start = log.tell()
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  timeout=timeout)
            log.seek(start)
            if done.returncode != 0:
                raise RuntimeError("%s failed (%d):\n%s" % (" ".join(argv), done.returncode,
                                                             log.read()))

    def start(self):
        pf = pwd.getpwnam("postfix")
        for d in (self.conf, self.queue, self.dovecot_dir):
            os.makedirs(d, mode=0o755)
        os.makedirs(self.data, mode=0o700)
        os.chown(self.data, pf.pw_uid, pf.pw_gid)
        os.makedirs(self.mail, mode=0o755)
        os.chown(self.mail, pf.pw_uid, pf.pw_gid)
        # The key is read by smtpd after it has dropped to "postfix".
        shutil.copy(self.args.cert, os.path.join(self.conf, "cert.pem"))
        shutil.copy(self.args.key, os.path.join(self.conf, "key.pem"))
        os.chmod(os.path.join(self.conf, "key.pem"), 0o600)
        self.port = free_port()
        self.write_dovecot()
        self.write_postfix(pf)
        # Creates the queue's subfolders with their owners and modes; the
        # auth socket goes into its "private" folder.
        self.run([POSTFIX, "-c", self.conf, "check"])
        with open(self.command_log, "a") as log:
            self.dovecot = subprocess.Popen(
                [DOVECOT, "-F", "-c", os.path.join(self.dovecot_dir, "dovecot.conf")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.postfix_started = True
        self.run([POSTFIX, "-c", self.conf, "start"])
        self.wait_for_smtpd()

    def write_dovecot(self):
        passwd = os.path.join(self.dovecot_dir, "passwd")
        write(passwd, "%s:{PLAIN}%s\n" % (self.args.user, self.args.password), 0o600)
        # Dovecot's auth process reads it as "dovecot".
        dovecot = pwd.getpwnam("dovecot")
        os.chown(passwd, dovecot.pw_uid, dovecot.pw_gid)
        write(os.path.join(self.dovecot_dir, "dovecot.conf"), f"""\
base_dir = {self.dovecot_dir}/run
state_dir = {self.dovecot_dir}/state
instance_name = posmeran-test-{os.getpid()}
protocols =
listen = 127.0.0.1
log_path = {self.dovecot_log}
ssl = no
auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {passwd}
}}
userdb {{
  driver = static
  args = uid=postfix gid=postfix home=/nonexistent
}}
service auth {{
  unix_listener {self.queue}/private/auth {{
    mode = 0660
    user = postfix
    group = postfix
  }}
}}
service anvil {{
  chroot =
}}
""")

    def write_postfix(self, pf):
        write(os.path.join(self.conf, "main.cf"), f"""\
compatibility_level = 3.6
queue_directory = {self.queue}
data_directory = {self.data}
mail_owner = postfix
setgid_group = postdrop
myhostname = posmeran-test.localhost
mydomain = localhost
myorigin = $myhostname
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
maillog_file_prefixes = {self.root}
maillog_file = {self.maillog}
alias_maps =
alias_database =
smtpd_peername_lookup = no
disable_dns_lookups = yes
smtp_dns_support_level = disabled
in_flow_delay = 0
smtpd_banner = $myhostname ESMTP
smtpd_tls_cert_file = {self.conf}/cert.pem
smtpd_tls_key_file = {self.conf}/key.pem
smtpd_tls_security_level = may
smtpd_tls_loglevel = 1
smtpd_tls_auth_only = yes
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = private/auth
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
virtual_mailbox_domains = example.com
virtual_mailbox_base = {self.mail}
virtual_mailbox_maps = static:box/
virtual_uid_maps = static:{pf.pw_uid}
virtual_gid_maps = static:{pf.pw_gid}
virtual_minimum_uid = {pf.pw_uid}
default_transport = error:this test instance delivers only to example.com
relay_transport = $default_transport
""")
        write(os.path.join(self.conf, "master.cf"), f"""\
127.0.0.1:{self.port} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
""")

    def wait_for_smtpd(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    self.probes += 1
                    s.settimeout(5)
                    if s.recv(512).startswith(b"220"):
                        s.sendall(b"QUIT\r\n")
                        return
            except OSError:
                pass
            time.sleep(0.1)
        raise RuntimeError("smtpd did not answer on port %d within %d s" % (self.port, seconds))

    def delivered(self):
        files = []
        for sub in ("new", "cur"):
            folder = os.path.join(self.maildir, sub)
            if os.path.isdir(folder):
                files += [os.path.join(folder, f) for f in os.listdir(folder)]
        return files

    def queued(self):
        count = 0
        for q in QUEUES:
            for _, _, names in os.walk(os.path.join(self.queue, q)):
                count += len(names)
        return count

    def wait(self, expected, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if len(self.delivered()) >= expected and self.queued() == 0:
                break
            time.sleep(0.1)
        # A message delivered twice would show up just after the expected
        # count; give it a moment.
        time.sleep(0.5)
        subjects = {}
        for path in self.delivered():
            with open(path, "rb") as f:
                message = email.message_from_binary_file(f, policy=email.policy.default)
            subject = str(message.get("Subject", ""))
            subjects[subject] = subjects.get(subject, 0) + 1
        count = sum(subjects.values())
        report = {
            "count": count,
            "distinct": len(subjects),
            "doubled": sorted(s for s, n in subjects.items() if n > 1)[:20],
            "queued": self.queued(),
        }
        # What smtpd saw: sessions, TLS handshakes, messages accepted from
        # a logged-in client.
        log = tail(self.maillog, 1000000)
        report["sessions"] = log.count(": connect from ") - self.probes
        report["tls"] = log.count("TLS connection established from")
        report["authenticated"] = log.count("sasl_username=" + self.args.user)
        # Commands sent ahead where RFC 2920 does not allow it (after
        # EHLO, STARTTLS, AUTH, DATA's end before its reply...).
        report["improper_pipelining"] = log.count("improper command pipelining")
        if count != expected or len(subjects) != expected or report["queued"]:
            report["maillog"] = tail(self.maillog)
            report["dovecot_log"] = tail(self.dovecot_log, 10)
        return report

    def stop(self):
        if self.postfix_started:
            subprocess.run([POSTFIX, "-c", self.conf, "stop"], capture_output=True, timeout=60)
            self.postfix_started = False
        if self.dovecot:
            self.dovecot.terminate()
            try:
                self.dovecot.wait(10)
            except subprocess.TimeoutExpired:
                self.dovecot.kill()
                self.dovecot.wait()
            self.dovecot = None
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cert", "--key", "--user", "--password"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for binary in (POSTFIX, DOVECOT):
        if not os.access(binary, os.X_OK):
            print("MISSING " + binary, flush=True)
            return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # The free port may be taken by someone else before master binds it:
    # a fresh instance on another port then.
    for attempt in range(3):
        instance = Instance(args)
        try:
            instance.start()
            break
        except Exception as e:  # reported to the test, which fails with it
            failure = {"error": str(e), "maillog": tail(instance.maillog),
                       "dovecot_log": tail(instance.dovecot_log),
                       "commands": tail(instance.command_log)}
            instance.stop()
    else:
        print("FAILED " + json.dumps(failure), flush=True)
        return 1
    try:
        print("READY %d" % instance.port, flush=True)
        for line in sys.stdin:
            words = line.split()
            if len(words) == 3 and words[0] == "wait":
                print(json.dumps(instance.wait(int(words[1]), float(words[2]))), flush=True)
            else:
                print(json.dumps({"error": "unknown command " + line.strip()}), flush=True)
    finally:
        instance.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
