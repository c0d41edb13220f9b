#!/usr/bin/env python3
"""The music and sound members of an archive as an independent decoder gives them.

Usage: unpack_reference.py ARCHIVE
Prints one line per member whose name ends in a music or sound extension:
"SHA256 SIZE NAME". A Debian package (.deb) is opened as ar, its data.tar.* with
Python's lzma, gzip or bz2 (or `zstd -dc`), the tar with tarfile; .zip, .pk3, .love
and .jar with zipfile; .gz, .xz, .bz2 and .zst as one stream. Members that are archives themselves are opened the same way, by name.
"""
import bz2
import gzip
import hashlib
import io
import lzma
import subprocess
import sys
import tarfile
import zipfile

MUSIC = (".mod", ".s3m", ".xm", ".it", ".stm", ".mtm", ".wav", ".mid", ".midi", ".voc", ".ogg", ".mp3",
         ".flac", ".669", ".ult", ".far", ".med", ".okt", ".ptm", ".xmi", ".mus", ".hmp", ".cmf", ".rad",
         ".aif", ".aiff", ".8svx", ".au")


def stream(name, data):
    if name.endswith(".xz"):
        return lzma.decompress(data)
    if name.endswith(".gz"):
        return gzip.decompress(data)
    if name.endswith(".bz2"):
        return bz2.decompress(data)
    if name.endswith(".zst"):
        return subprocess.run(["zstd", "-dc"], input=data, capture_output=True, check=True).stdout
    return None


def ar_members(data):
    assert data[:8] == b"!<arch>\n"
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        yield name, data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def members(name, data):
    lower = name.lower()
    if lower.endswith(MUSIC):
        yield name, data
    elif lower.endswith(".deb"):
        for inner, body in ar_members(data):
            yield from members(inner, body)
    elif lower.endswith((".zip", ".pk3", ".love", ".jar")):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for info in archive.infolist():
                yield from members(info.filename, archive.read(info))
    elif lower.endswith(".tar"):
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for info in archive.getmembers():
                if info.isfile():
                    yield from members(info.name, archive.extractfile(info).read())
    else:
        decoded = stream(lower, data)
        if decoded is not None:
            yield from members(name.rsplit(".", 1)[0], decoded)


def main():
    path = sys.argv[1]
    with open(path, "rb") as archive:
        data = archive.read()
    for name, body in members(path, data):
        print(hashlib.sha256(body).hexdigest(), len(body), name)


if __name__ == "__main__":
    main()
