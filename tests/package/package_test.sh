#!/usr/bin/env bash
# Builds the Debian package into a folder of its own and checks its control fields, its
# documents and its program, then installs and removes it in a root of its own.
# Usage: package_test.sh CPackConfig.cmake VERSION HARDENED
# HARDENED is ON where the build compiles with the hardening flags (an optimised build
# without sanitizers): then the program must show them.
set -uo pipefail
config=$1
version=$2
hardened=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/quellvox-desktop"

# Control fields: field | expected value.
while IFS='|' read -r field expected; do
  actual=$(dpkg-deb -f "$deb" "$field")
  [ "$actual" = "$expected" ] || fail "$field is '$actual', expected '$expected'"
done <<TABLE
Package|quellvox-desktop
Version|$version
Recommends|fonts-nanum | fonts-noto-cjk
TABLE
description=$(dpkg-deb -f "$deb" Description)
[ "$(sed 1d <<<"$description" | tr -d ' .\n')" != "" ] || fail "the description has no extended part"

# Files a user's system gets.
for path in usr/bin/quellvox-desktop usr/share/applications/com.quellvox.desktop.desktop \
            usr/share/doc/quellvox-desktop/copyright usr/share/doc/quellvox-desktop/changelog.Debian.gz; do
  [ -f "$work/root/$path" ] || fail "$path is missing"
done

# The copyright file: machine-readable, naming each component compiled in with its
# holders, and every licence a paragraph names given in full.
copyright="$doc/copyright"
head -1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable format"
while IFS='|' read -r what pattern; do
  grep -q -- "$pattern" "$copyright" || fail "the copyright file lacks $what ('$pattern')"
done <<'TABLE'
whisper.cpp's files|^Files: third_party/whisper.cpp/\*$
ggml's authors|^Copyright: .*The ggml authors
nlohmann/json's files|^Files: .*/nlohmann/\*$
nlohmann/json's author|Niels Lohmann
Boost.Asio's author|Christopher M. Kohlhoff
Boost.Beast's author|Vinnie Falco
the MIT permission notice|^ The above copyright notice and this permission notice shall be included in all$
TABLE
for name in $(awk '/^Files:/ { files = 1 } /^$/ { files = 0 } files && /^License:/ { print $2 }' "$copyright" | sort -u); do
  awk -v name="$name" '/^$/ { start = 1; next } start && $0 == "License: " name { getline; if ($0 ~ /^ /) found = 1 }
                       { start = 0 } END { exit !found }' "$copyright" || fail "the licence $name has no text"
done
grep -q "@[A-Z_]*@" "$copyright" && fail "the copyright file has an unfilled placeholder"

# The changelog: compressed as Debian wants (gzip -9n: no stored name, no time stamp), its
# latest entry being this package.
changelog="$doc/changelog.Debian.gz"
if gzip -t "$changelog" 2>/dev/null; then
  zcat "$changelog" | head -1 | grep -q "^quellvox-desktop ($version) " || fail "the changelog's latest entry is not $version"
  header=$(od -An -tx1 -N8 "$changelog" | tr -d ' \n')
  [ "${header:6:2}" = "00" ] || fail "the changelog stores a file name (flags ${header:6:2})"
  [ "${header:8:8}" = "00000000" ] || fail "the changelog stores a time stamp"
else
  fail "the changelog is not gzip data"
fi

# The program: stripped of its symbol table and debugging information.
sections=$(readelf -S --wide "$work/root/usr/bin/quellvox-desktop")
grep -q " \.symtab \| \.debug_" <<<"$sections" && fail "the program is not stripped"

# The program serves a port: hardened as Debian builds its programs, and so is every object
# the build compiles into it, whisper.cpp's and ggml's included.
if [ "$hardened" = ON ]; then
  program="$work/root/usr/bin/quellvox-desktop"
  declare -A readelf_of=([header]=--file-header [segments]=--segments [dynamic]=--dynamic [symbols]=--dyn-syms)
  while IFS='|' read -r what part pattern; do
    grep -Eq -- "$pattern" <<<"$(readelf --wide "${readelf_of[$part]}" "$program")" || fail "the program $what"
  done <<'TABLE'
is not a position-independent executable|header|Type: +DYN
has no read-only segment after relocation (RELRO)|segments|GNU_RELRO
does not bind its symbols at start (BIND_NOW)|dynamic|\(FLAGS\) +.*BIND_NOW
has no stack protector (__stack_chk_fail)|symbols| __stack_chk_fail@
calls no fortified libc function (__*_chk)|symbols| __[a-z0-9_]+_chk@
TABLE
  python3 - "$(dirname "$config")/compile_commands.json" <<'PYTHON' || fail "objects are compiled without the hardening flags"
import json, sys
flags = {"-D_FORTIFY_SOURCE=2", "-fstack-protector-strong"}
entries = json.load(open(sys.argv[1]))
unhardened = [e["file"] for e in entries if not flags <= set(e.get("command", " ".join(e.get("arguments", []))).split())]
print("\n".join(f"  {name}" for name in unhardened[:10]))
sys.exit(1 if unhardened or not any("/ggml/" in e["file"] for e in entries) else 0)
PYTHON
fi

# Installed into and removed from a root of its own (its dependencies are the system's, so
# not asked for there): everything it put down goes again.
dpkg_root="$work/dpkg-root"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
dpkg_in_root() { dpkg --root="$dpkg_root" --log=/dev/null --force-depends "$@" >>"$work/dpkg.log" 2>&1; }
if dpkg_in_root -i "$deb"; then
  [ -x "$dpkg_root/usr/bin/quellvox-desktop" ] || fail "the installed package has no program"
  dpkg_in_root -r quellvox-desktop || fail "the package does not remove: $(cat "$work/dpkg.log")"
  left=$(cd "$dpkg_root" && find . -path ./var -prune -o ! -name . -print)
  [ -z "$left" ] || fail "removing the package leaves: $left"
else
  fail "the package does not install: $(cat "$work/dpkg.log")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed; package: $deb"
  exit 1
fi
echo "package $(basename "$deb") checked"
