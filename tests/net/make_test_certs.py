"""Makes a throwaway certificate authority and server certificates for the
TLS tests.

Usage: make_test_certs.py DIR

Writes into DIR (PEM): ca.pem (the authority), server.pem/server.key (for
localhost and 127.0.0.1), expired.pem/expired.key (same names, expired
yesterday), wronghost.pem/wronghost.key (for other.example only), all signed
by the authority.
"""

import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def main(folder):
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("Posmeran Test CA"))
          .issuer_name(name("Posmeran Test CA")).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number())
          .not_valid_before(now - day).not_valid_after(now + 30 * day)
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                         critical=True)
          .sign(ca_key, hashes.SHA256()))
    write(os.path.join(folder, "ca.pem"), ca.public_bytes(serialization.Encoding.PEM))

    def leaf(file, common, names, start, end):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name(common)).issuer_name(ca.subject)
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.SubjectAlternativeName(names), critical=False)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                               critical=False)
                .sign(ca_key, hashes.SHA256()))
        write(os.path.join(folder, file + ".pem"), cert.public_bytes(serialization.Encoding.PEM))
        write(os.path.join(folder, file + ".key"), key_pem(key))

    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    leaf("server", "localhost", local, now - day, now + 30 * day)
    leaf("expired", "localhost", local, now - 30 * day, now - day)
    leaf("wronghost", "other.example", [x509.DNSName("other.example")], now - day, now + 30 * day)


if __name__ == "__main__":
    main(sys.argv[1])
