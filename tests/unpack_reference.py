#!/usr/bin/env python3
"""The music and sound members of an archive as an independent decoder gives them.

Usage: unpack_reference.py ARCHIVE
Prints one line per member whose name ends in a music or sound extension:
"SHA256 SIZE NAME". A Debian package (.deb) is opened as ar, its data.tar.* with
Python's lzma, gzip or bz2 (or `zstd -dc`), the tar with tarfile; .zip, .pk3, .love
and .jar with zipfile; .lzh and .lha with lhasa (`lha -x` into a temporary folder); .gz, .xz, .bz2 and .zst as one stream. Members that are archives themselves are opened the same way, by name.

An OpenClonk group (.ocg, .ocd, .ocs, .ocf, .ocp, .oci) is a gzip stream whose first
two bytes are 1E 8C instead of 1F 8B. The stream holds a header of 204 bytes, then one
entry of 316 bytes for each member, then the members' bytes. The header is scrambled:
every byte XORed with 237 and the first and third byte of each three swapped. It
starts "RedWolf Design GrpFolder" and gives the count of entries as a little-endian
int32 at offset 36. An entry is a name of 260 bytes ended by a zero, then int32s:
packed, child group, size, (reserved), offset; the offset counts from the end of the
entries. A child group is stored in its parent as a group of its own without the
gzip around it.
"""
import bz2
import gzip
import hashlib
import io
import lzma
import os
import struct
import subprocess
import sys
import tarfile
import tempfile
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


def lha_members(data):
    with tempfile.TemporaryDirectory() as folder:
        archive = os.path.join(folder, "archive.lzh")
        with open(archive, "wb") as out:
            out.write(data)
        extracted = os.path.join(folder, "members")
        os.mkdir(extracted)
        subprocess.run(["lha", "-xqw=" + extracted, archive], capture_output=True, check=True)
        for top, _folders, files in os.walk(extracted):
            for file in sorted(files):
                path = os.path.join(top, file)
                with open(path, "rb") as member:
                    yield os.path.relpath(path, extracted), member.read()


def ar_members(data):
    assert data[:8] == b"!<arch>\n"
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        yield name, data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


GROUP = (".ocg", ".ocd", ".ocs", ".ocf", ".ocp", ".oci")
GROUP_HEADER = 204
GROUP_ENTRY = 316


def group_header(data):
    header = bytearray(data[:GROUP_HEADER])
    for at in range(0, len(header) - 2, 3):
        header[at], header[at + 2] = header[at + 2], header[at]
    return bytes(byte ^ 237 for byte in header)


def group_members(data):
    header = group_header(data)
    assert header.startswith(b"RedWolf Design GrpFolder"), "no OpenClonk group header"
    (count,) = struct.unpack_from("<i", header, 36)
    bodies = GROUP_HEADER + count * GROUP_ENTRY
    for index in range(count):
        entry = data[GROUP_HEADER + index * GROUP_ENTRY:GROUP_HEADER + (index + 1) * GROUP_ENTRY]
        name = entry[:entry.index(0)].decode("latin-1")
        _packed, child, size, _reserved, offset = struct.unpack_from("<5i", entry, 260)
        body = data[bodies + offset:bodies + offset + size]
        assert len(body) == size, f"{name} runs past the end of its group"
        if child:
            for inner, inner_body in group_members(body):
                yield f"{name}/{inner}", inner_body
        else:
            yield name, body


def open_group(data):
    assert data[:2] in (b"\x1e\x8c", b"\x1f\x8b"), "an OpenClonk group starts 1E 8C"
    return group_members(gzip.decompress(b"\x1f\x8b" + data[2:]))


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
    elif lower.endswith(GROUP):
        for inner, body in open_group(data):
            if inner.lower().endswith(MUSIC):
                yield f"{name}/{inner}", body
    elif lower.endswith((".lzh", ".lha")):
        for inner, body in lha_members(data):
            yield from members(inner, body)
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
