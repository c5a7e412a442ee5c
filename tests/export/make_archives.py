#!/usr/bin/env python3
"""Writes the archives of the extractor tests into the folder given:
good.tar.gz, hostile.tar, hostile.zip, truncated.tar.gz, many.zip,
dots.tar (names that clean to the destination itself), throughlink.tar (an
entry below a folder the test makes a symbolic link), bomb.zip (64 MiB of
zeros in about 64 KiB), longnames.tar (names of 240 to 256 bytes, a folder
of 256, then a short name), oldnames.zip (names in code page 437 without the UTF-8 flag,
beside a flagged one and a UTF-8 one without the flag), samepath.zip (an old name and a flagged one that are
the same path), badutf8.zip (a name flagged UTF-8 that is not, between two
good ones), blocked.tar (a file, then an entry below it as if it were a
folder, an entry where the test puts a folder, then a good one),
nearlimit.tar (short and long names for a destination near the system's
path limit), samepath-cut.tar.gz (an entry twice, then the archive cut
short)."""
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


LONG_NAMES = [("a" * 240, b"240\n"), ("b" * 250, b"250\n"), ("c" * 255, b"255\n"),
              ("d" * 256, b"256\n"), ("e" * 256 + "/inner.txt", b"inner\n"), ("after.txt", b"after\n")]


def write_unflagged_zip(path, entries):
    """entries: (name, data, encoding). An entry with an encoding is stored
    in it without the UTF-8 flag; one without goes through Python's zipfile,
    which writes any name that is not ASCII in UTF-8 with the flag. An
    unflagged entry is written under an ASCII stand-in of its length and its
    bytes are then replaced by the encoded name, in the local header and the
    central directory alike (the CRCs cover the data only)."""
    stand_ins = []
    with zipfile.ZipFile(path, "w") as z:
        for i, (name, data, encoding) in enumerate(entries):
            if encoding is None:
                z.writestr(name, data)
                continue
            raw = name.encode(encoding)
            stand_in = ("#%02d" % i).encode() + b"~" * (len(raw) - 3)
            stand_ins.append((stand_in, raw))
            z.writestr(stand_in.decode(), data)
    with open(path, "rb") as f:
        content = f.read()
    for stand_in, raw in stand_ins:
        assert content.count(stand_in) == 2
        content = content.replace(stand_in, raw)
    with open(path, "wb") as f:
        f.write(content)


def write_flagged_zip(path, entries):
    """entries: (name bytes, data). Every name carries the UTF-8 flag,
    whatever its bytes: written under ASCII stand-ins, whose bytes are then
    replaced and the flag set in the local header and the central directory
    alike (zipfile clears the flags it is given)."""
    stand_ins = []
    with zipfile.ZipFile(path, "w") as z:
        for i, (raw, data) in enumerate(entries):
            stand_in = ("#%02d" % i).encode() + b"~" * (len(raw) - 3)
            stand_ins.append((stand_in, raw))
            z.writestr(stand_in.decode(), data)
    content = bytearray(open(path, "rb").read())
    for stand_in, raw in stand_ins:
        assert content.count(stand_in) == 2
        at = content.find(stand_in)
        while at >= 0:
            # The name follows 30 bytes of local header or 46 of central one.
            if content[at - 30:at - 26] == b"PK\x03\x04":
                content[at - 23] |= 0x08
            elif content[at - 46:at - 42] == b"PK\x01\x02":
                content[at - 37] |= 0x08
            else:
                raise AssertionError("no header before a name")
            content[at:at + len(raw)] = raw
            at = content.find(stand_in)
    with open(path, "wb") as f:
        f.write(content)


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

    with tarfile.open(os.path.join(out, "longnames.tar"), "w", format=tarfile.PAX_FORMAT) as tar:
        for name, data in LONG_NAMES:
            add(tar, name, data)
    write_unflagged_zip(os.path.join(out, "oldnames.zip"), [
        ("caméra.txt", b"e acute\n", "cp437"),
        ("camèra.txt", b"e grave\n", "cp437"),
        ("camàra.txt", b"a grave\n", "cp437"),
        ("dossier/reçu.txt", b"c cedilla\n", "cp437"),
        ("naïve.txt", b"flagged\n", None),
        ("vidéo.txt", b"utf-8 without the flag\n", "utf-8"),
    ])
    write_unflagged_zip(os.path.join(out, "samepath.zip"), [
        ("caméra.txt", b"first\n", "cp437"),
        ("caméra.txt", b"second\n", None),
        ("autre.txt", b"other\n", "cp437"),
    ])

    write_flagged_zip(os.path.join(out, "badutf8.zip"), [
        (b"one.txt", b"one\n"),
        (b"caf\xe9.txt", b"latin-1 bytes under the flag\n"),
        ("trois-è.txt".encode(), b"three\n"),
    ])
    with tarfile.open(os.path.join(out, "blocked.tar"), "w") as tar:
        add(tar, "f", b"a file\n")
        add(tar, "f/g.txt", b"below a file\n")
        add(tar, "taken", b"where a folder is\n")
        add(tar, "after.txt", b"after\n")
    with tarfile.open(os.path.join(out, "nearlimit.tar"), "w", format=tarfile.PAX_FORMAT) as tar:
        add(tar, "f.txt", b"short\n")
        add(tar, "y" * 30, b"past the limit\n")
        add(tar, "after.txt", b"after\n")
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        add(tar, "a.txt", b"first\n")
        add(tar, "a.txt", b"second\n")
        add(tar, "big.bin", os.urandom(200000))
    whole = data.getvalue()
    with open(os.path.join(out, "samepath-cut.tar.gz"), "wb") as f:
        f.write(whole[: len(whole) * 2 // 3])


if __name__ == "__main__":
    main(sys.argv[1])
