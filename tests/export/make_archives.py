#!/usr/bin/env python3
"""Writes the archives of the extractor tests into the folder given:
good.tar.gz, hostile.tar, hostile.zip, truncated.tar.gz, many.zip,
dots.tar (names that clean to the destination itself), throughlink.tar (an
entry below a folder the test makes a symbolic link), bomb.zip (64 MiB of
zeros in about 64 KiB)."""
import io
import os
import sys
import tarfile
import zipfile


def add(tar, name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.mtime = 1700000000
    tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def main(out):
    with tarfile.open(os.path.join(out, "good.tar.gz"), "w:gz") as tar:
        add(tar, "a.txt", b"alpha\n")
        add(tar, "sub", kind=tarfile.DIRTYPE)
        add(tar, "sub/deeper/b.txt", b"bravo\n")
        add(tar, "x.ZTTAR", b"not hashed\n")
    with tarfile.open(os.path.join(out, "hostile.tar"), "w") as tar:
        add(tar, "../evil.txt", b"evil\n")
        add(tar, "/abs/path.txt", b"absolute\n")
        add(tar, "link", kind=tarfile.SYMTYPE, link="/etc/passwd")
        add(tar, "uplink", kind=tarfile.SYMTYPE, link="../outside")
        add(tar, "hard", kind=tarfile.LNKTYPE, link="../outside.txt")
        add(tar, "hardabs", kind=tarfile.LNKTYPE, link="/etc/hostname")
        add(tar, "fifo", kind=tarfile.FIFOTYPE)
        add(tar, "good.txt", b"good\n")
    with zipfile.ZipFile(os.path.join(out, "hostile.zip"), "w") as z:
        z.writestr("../evil.txt", b"evil\n")
        z.writestr("/abs.txt", b"absolute\n")
        z.writestr("ok/fine.txt", b"fine\n")
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        add(tar, "first.txt", b"first\n" * 10)
        add(tar, "second.bin", os.urandom(200000))
    whole = data.getvalue()
    with open(os.path.join(out, "truncated.tar.gz"), "wb") as f:
        f.write(whole[: len(whole) * 2 // 3])
    with zipfile.ZipFile(os.path.join(out, "many.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(3000):
            z.writestr("many/%04d.txt" % i, b"x" * 10)
    with tarfile.open(os.path.join(out, "dots.tar"), "w") as tar:
        add(tar, ".", b"seventeen bytes!\n")
        add(tar, "sub/..", b"climbs back\n")
        add(tar, "kept.txt", b"kept\n")
    with tarfile.open(os.path.join(out, "throughlink.tar"), "w") as tar:
        add(tar, "prelink/newdir/p.txt", b"through the link\n")
        add(tar, "plain/q.txt", b"plain\n")
    with zipfile.ZipFile(os.path.join(out, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("zeros.bin", "w") as entry:
            block = bytes(1024 * 1024)
            for _ in range(64):
                entry.write(block)


if __name__ == "__main__":
    main(sys.argv[1])
