#!/usr/bin/env bash
# Fetches the zip archives of Debian game packages that the real-file tests of /UNPACK
# and the benchmark scan: each package downloaded with apt-get, unpacked, and only its
# archive kept in DIR.
#
#   tests/real_archives/fetch.sh DIR
#
# A package that cannot be fetched is named on stderr and left out; the others are
# still fetched. Exits 0 when DIR holds at least one of the archives, 1 when none.
# Needs apt-get and dpkg-deb (and root for the apt-get update it runs when a download
# fails for want of package lists).
set -uo pipefail

dir=${1:?usage: fetch.sh DIR}
mkdir -p "$dir" || exit 1

# Package, and the name pattern of the archive it ships. Each holds music or sound
# members stored with deflate.
archives=(
    "mrrescue *.love"                  # 12 MB: a LÖVE game, 25 ogg and wav members (Zlib, CC-BY-SA-3.0)
    "ufoai-sound 0snd.pk3"             # 19 MB: 347 ogg and wav members (GPL-2+, CC-BY(-SA)-3.0)
    "robocode robocode.sound-*.jar"    # 3 MB: a jar of 4 wav members (EPL-1.0)
)

updated=0
download() {  # package: into the current directory, with one apt-get update when it fails
    apt-get download "$1" >/dev/null 2>&1 && return 0
    if [ "$updated" = 0 ]; then
        updated=1
        apt-get update >/dev/null 2>&1 && apt-get download "$1" >/dev/null 2>&1 && return 0
    fi
    return 1
}

debs=$(mktemp -d "${TMPDIR:-/tmp}/tunedrg-real-archives.XXXXXX") || exit 1
trap 'rm -rf "$debs"' EXIT
fetched=0
for entry in "${archives[@]}"; do
    read -r package pattern <<<"$entry"
    work="$debs/$package"
    mkdir -p "$work"
    if (cd "$work" && download "$package" && dpkg-deb -x "$package"_*.deb package) &&
        found=$(find "$work/package" -name "$pattern" -type f) && [ -n "$found" ]; then
        while IFS= read -r archive; do mv "$archive" "$dir/"; done <<<"$found"
        fetched=$((fetched + 1))
    else
        echo "fetch.sh: could not fetch $pattern of the package $package: left out" >&2
    fi
    rm -rf "$work"
done
[ "$fetched" -gt 0 ]
