#!/bin/sh
# Installs the build into a staging directory of its own and checks that the
# program and its manual page land where they belong, and nothing else does.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/diskwrangler" || { echo "no usr/bin/diskwrangler"; exit 1; }
test -f "$stage/usr/share/man/man1/diskwrangler.1" ||
    { echo "no usr/share/man/man1/diskwrangler.1"; exit 1; }
files=$(cd "$stage" && find . -type f | sort)
expected="./usr/bin/diskwrangler
./usr/share/man/man1/diskwrangler.1"
if [ "$files" != "$expected" ]; then
    echo "installed files differ from the expected two:"
    echo "$files"
    exit 1
fi
echo "installed: $(echo $files)"
