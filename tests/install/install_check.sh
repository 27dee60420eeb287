#!/bin/sh
# Installs the build into a staging directory of its own and checks that the
# program, its compressed manual page, the copyright and the changelog land
# where they belong, and nothing else does.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/diskwrangler" || { echo "no usr/bin/diskwrangler"; exit 1; }
page=$stage/usr/share/man/man1/diskwrangler.1.gz
test -f "$page" || { echo "no usr/share/man/man1/diskwrangler.1.gz"; exit 1; }
# The page inside is the source's, compressed without a name or a time.
gzip -dc "$page" | cmp -s - "$(dirname "$0")/../../doc/diskwrangler.1" ||
    { echo "the installed manual page is not doc/diskwrangler.1"; exit 1; }
[ "$(od -An -tu1 -j4 -N4 "$page" | tr -d ' ')" = "0000" ] ||
    { echo "the compressed manual page carries a time stamp"; exit 1; }
grep -q '^License: Expat$' "$stage/usr/share/doc/diskwrangler/copyright" ||
    { echo "the copyright file does not name the licence"; exit 1; }
files=$(cd "$stage" && find . -type f | sort)
expected="./usr/bin/diskwrangler
./usr/share/doc/diskwrangler/changelog.gz
./usr/share/doc/diskwrangler/copyright
./usr/share/man/man1/diskwrangler.1.gz"
if [ "$files" != "$expected" ]; then
    echo "installed files differ from the expected four:"
    echo "$files"
    exit 1
fi
echo "installed: $(echo $files)"
