#!/usr/bin/env python3
"""Makes the testbed's certificates at test time: a test CA and the server
certificates the API origin tests present. Nothing here is ever committed.

    make_test_pki.py OUT_DIR [API_HOST]

Writes PEM files into OUT_DIR:
  ca.pem                    the test CA (the extra trusted root of the tests)
  origin.pem / origin.key   API_HOST and 127.0.0.1, issued by the test CA
  expired.pem / .key        API_HOST, issued by the test CA, expired
  other-name.pem / .key     other.invalid, issued by the test CA
  self-signed.pem / .key    API_HOST, self-signed
  stranger.key              a key that matches none of the certificates
  ai-assets/quenvex-ai-ca.crt   the test AI CA (the AI server's own authority)
  ai-irc.pem / .key         127.0.0.1 and localhost, issued by the AI CA (IRC)
  ai-gateway.pem / .key     127.0.0.18, 127.0.0.1 and 127.0.18.1-254, issued
                            by the AI CA (the AI server's gateway)
  ai-stranger.pem / .key    127.0.0.19 and 127.0.19.1-254, issued by the test
                            CA, not the AI CA
The gateway's port is fixed, so each fake (a test run's, or scripts/run's)
draws its gateway's address from the certificate's block.

Certificates still fresh in OUT_DIR (made less than 180 days ago for the
same API_HOST) are kept: test runs of one build tree running side by side
share them, and one run never replaces the CA under another's peers. New
ones are made in a folder beside it and put in place whole.
"""
import datetime
import fcntl
import ipaddress
import os
import shutil
import sys
import tempfile
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

NOW = datetime.datetime.now(datetime.timezone.utc)


def name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def new_key():
    return ec.generate_private_key(ec.SECP256R1())


def certificate(subject_key, subject, issuer_key, issuer, *, ca=False, sans=(), not_before, not_after):
    builder = (
        x509.CertificateBuilder()
        .subject_name(subject)
        .issuer_name(issuer)
        .public_key(subject_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before)
        .not_valid_after(not_after)
        .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    )
    if ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True, content_commitment=False,
                          key_encipherment=False, data_encipherment=False, key_agreement=False,
                          encipher_only=False, decipher_only=False), critical=True)
    else:
        builder = builder.add_extension(x509.SubjectAlternativeName(list(sans)), critical=False)
        builder = builder.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def write(out_dir, stem, cert=None, key=None):
    if cert is not None:
        with open(os.path.join(out_dir, stem + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        path = os.path.join(out_dir, stem + ".key")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))


KEPT_S = 180 * 24 * 3600
MADE_FOR = "made-for"  # the API host the origin certificate names, and the layout
LAYOUT = "2"  # raised whenever the certificates change, so an older set is made again


def made_for(host) -> str:
    return f"{host}\nlayout {LAYOUT}"


def fresh(out_dir, host) -> bool:
    try:
        with open(os.path.join(out_dir, MADE_FOR)) as f:
            stamp = f.read()
        age = time.time() - os.stat(os.path.join(out_dir, "ca.pem")).st_mtime
    except OSError:
        return False
    return stamp == made_for(host) and age < KEPT_S


def main():
    out_dir = os.path.abspath(sys.argv[1])
    host = sys.argv[2] if len(sys.argv) > 2 else "api.quenvex.test"
    parent = os.path.dirname(out_dir)
    os.makedirs(parent, exist_ok=True)
    with open(out_dir + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one maker at a time; readers need no lock
        if fresh(out_dir, host):
            return
        made = tempfile.mkdtemp(prefix=".pki-", dir=parent)
        os.chmod(made, 0o755)  # as a folder made plainly (the keys inside stay 0600)
        make(made, host)
        with open(os.path.join(made, MADE_FOR), "w") as f:
            f.write(made_for(host))
        old = None
        if os.path.exists(out_dir):
            old = tempfile.mkdtemp(prefix=".pki-old-", dir=parent)
            os.rename(out_dir, os.path.join(old, "pki"))
        os.rename(made, out_dir)
        if old:
            shutil.rmtree(old, ignore_errors=True)


def make(out_dir, host):
    year = datetime.timedelta(days=365)
    valid = dict(not_before=NOW - datetime.timedelta(days=1), not_after=NOW + year)

    ca_key = new_key()
    ca_name = name("Quenvex Test CA")
    ca = certificate(ca_key, ca_name, ca_key, ca_name, ca=True, **valid)
    write(out_dir, "ca", ca)

    host_sans = [x509.DNSName(host), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    for stem, sans, dates in [
        ("origin", host_sans, valid),
        ("expired", host_sans, dict(not_before=NOW - 2 * year, not_after=NOW - year)),
        ("other-name", [x509.DNSName("other.invalid")], valid),
    ]:
        key = new_key()
        write(out_dir, stem, certificate(key, name(stem), ca_key, ca_name, sans=sans, **dates), key)

    key = new_key()
    write(out_dir, "self-signed",
          certificate(key, name(host), key, name(host), sans=[x509.DNSName(host)], **valid), key)
    write(out_dir, "stranger", key=new_key())
    make_ai_pki(out_dir, ca_key, ca_name, valid)


def make_ai_pki(out_dir, ca_key, ca_name, valid):
    ai_key = new_key()
    ai_name = name("Quenvex Test AI CA")
    ai_ca = certificate(ai_key, ai_name, ai_key, ai_name, ca=True, **valid)
    os.makedirs(os.path.join(out_dir, "ai-assets"), exist_ok=True)
    with open(os.path.join(out_dir, "ai-assets", "quenvex-ai-ca.crt"), "wb") as f:
        f.write(ai_ca.public_bytes(serialization.Encoding.PEM))

    def block(prefix):
        return [f"{prefix}.{n}" for n in range(1, 255)]

    def ips(*addresses):
        return [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]

    for stem, sans, issuer_key, issuer in [
        ("ai-irc", ips("127.0.0.1") + [x509.DNSName("localhost")], ai_key, ai_name),
        ("ai-gateway", ips("127.0.0.18", "127.0.0.1", *block("127.0.18")), ai_key, ai_name),
        ("ai-stranger", ips("127.0.0.19", *block("127.0.19")), ca_key, ca_name),
    ]:
        key = new_key()
        write(out_dir, stem, certificate(key, name(stem), issuer_key, issuer, sans=sans, **valid), key)


if __name__ == "__main__":
    main()
