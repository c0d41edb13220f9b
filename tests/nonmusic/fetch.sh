#!/usr/bin/env bash
# Fetches the set of real files that hold no music: named Debian 12 packages,
# unpacked into a cache directory outside the source tree, with every file whose name
# or content is a sound or music format taken out.
#
#   tests/nonmusic/fetch.sh [DIR]
#
# DIR defaults to $TUNEDRG_NONMUSIC_DIR, else build/nonmusic in the source tree. The
# directory is ready when DIR/READY lists the packages below, one per line; a run that
# finds it so does nothing. Needs apt-get (and root for the apt-get update it runs when
# a download fails for want of package lists).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${1:-${TUNEDRG_NONMUSIC_DIR:-$root/build/nonmusic}}

# What each package brings: executables, shared and static libraries, a JRE's module
# image, fonts, images, and the data of game packages (their sounds taken out below).
packages=(
    git                      # executables (git and its helpers)
    libllvm15                # a large shared library
    openjdk-17-jre-headless  # a JRE: lib/modules and its shared libraries
    libc6-dev                # static libraries and object files
    libstdc++-12-dev         # static libraries
    fonts-dejavu-core        # TrueType fonts
    fonts-liberation2        # TrueType fonts
    desktop-base             # images: PNG, SVG, JPEG
    frozen-bubble-data       # game data: images, levels, fonts
    pingus-data              # game data: sprites, levels, fonts
    openttd-data             # game data: base graphics, language tables
)

wanted=$(printf '%s\n' "${packages[@]}")
if [[ -f $dir/READY && $(cat "$dir/READY") == "$wanted" ]]; then
    exit 0
fi

# Only a directory this script made (its mark inside), or an empty or missing one, is
# emptied: DIR comes from the caller.
if [[ -d $dir && -n $(ls -A "$dir") && ! -f $dir/.tunedrg-nonmusic ]]; then
    echo "fetch.sh: $dir holds files this script did not put there: not touched" >&2
    exit 1
fi
rm -rf "$dir"
mkdir -p "$dir"
touch "$dir/.tunedrg-nonmusic"
debs=$(mktemp -d "${TMPDIR:-/tmp}/tunedrg-nonmusic.XXXXXX")
trap 'rm -rf "$debs"' EXIT
(
    cd "$debs"
    if ! apt-get download "${packages[@]}" >/dev/null 2>&1; then
        apt-get update >/dev/null
        apt-get download "${packages[@]}"
    fi
)
for deb in "$debs"/*.deb; do
    name=$(basename "$deb" .deb)
    mkdir -p "$dir/${name%%_*}"
    dpkg-deb -x "$deb" "$dir/${name%%_*}"
done

# Sound and music taken out: by name, then by what file(1) says of the content.
sound_names='.*\.(wav|voc|mid|midi|rmi|kar|mod|s3m|stm|xm|it|mtm|669|ptm|ult|far|med|okt|mus|hmp|hmi|xmi|cmf|rad|ogg|oga|opus|mp3|mp2|mpga|flac|au|snd|aif|aiff|aifc|8svx|svx|umx|wma|m4a|aac|spx)(\.gz)?'
find "$dir" -type f -regextype posix-extended -iregex "$sound_names" -delete
if command -v file >/dev/null; then
    find "$dir" -type f -print0 | xargs -0 -r file -N -F '<>' --mime-type -- |
        awk -F '<> ' '$2 ~ /^(audio\/|application\/ogg|video\/)/ {print $1}' |
        while IFS= read -r path; do rm -f -- "$path"; done
else
    echo "fetch.sh: file(1) is missing: sounds taken out by their names only" >&2
fi
# Sounds inside other files (the JRE's module image holds the WAVE sounds of a
# look and feel) are overwritten with zero bytes: every RIFF WAVE whose fmt chunk
# follows its header, over the length its RIFF header gives.
# (grep says 1 for a batch of files without one: no failure here.)
find "$dir" -type f -size +1k -print0 | { xargs -0 -r grep -l -a -F 'WAVEfmt ' -- || true; } | while IFS= read -r path; do
    perl -0777 -i -pe 'while (/RIFF(....)WAVEfmt /gs) {
        my $at = $-[0];
        my $length = 8 + unpack("V", $1);
        $length = length($_) - $at if $at + $length > length($_);
        substr($_, $at, $length) = "\0" x $length;
        pos($_) = $at + $length;
    }' -- "$path"
done
# Links lead out of the set; the scan follows none, but they are noise.
find "$dir" -type l -delete

printf '%s\n' "${packages[@]}" >"$dir/READY"
