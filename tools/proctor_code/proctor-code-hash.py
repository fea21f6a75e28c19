#!/usr/bin/env python3
"""The proctor code as VEXA Client keeps it: a salted PBKDF2-SHA256 hash, never the code itself.

Usage: python3 proctor-code-hash.py            (asks for the code twice, shows nothing typed)
Prints: pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
Put it in /etc/vexa-client/readiness as "proctor_code_hash = ..." or pass it to the MSI as
PROCTOR_CODE_HASH="..." (docs/panduan-lab.md, section 11).
"""
import base64
import getpass
import hashlib
import os
import sys

ITERATIONS = 100000


def main() -> int:
    code = getpass.getpass("Kode pengawas: ")
    if not code:
        print("Kode kosong: tidak ada yang dibuat.", file=sys.stderr)
        return 1
    if getpass.getpass("Ulangi kode: ") != code:
        print("Kedua kode tidak sama.", file=sys.stderr)
        return 1
    salt = os.urandom(16)
    digest = hashlib.pbkdf2_hmac("sha256", code.encode("utf-8"), salt, ITERATIONS, 32)
    print("pbkdf2-sha256$%d$%s$%s" % (ITERATIONS, base64.b64encode(salt).decode(), base64.b64encode(digest).decode()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
