#!/bin/sh
# Builds the .deb from the build tree into a directory of its own, checks that
# its dependencies were read from the binary, installs it with dpkg into an
# empty root, and removes it again: nothing may be left behind.
# Exit 77 (skipped) when dpkg-shlibdeps or file is missing (dpkg-dev, file).
set -eu
build=$1
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: not checked"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/diskwrangler_*.deb)
echo "built $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The terminal is driven from the terminfo database of ncurses: its runtime
# library is libtinfo (libncursesw when more of ncurses is linked).
case "$depends" in
    *libtinfo6* | *libncursesw6*) ;;
    *) echo "the dependencies do not name the ncurses terminfo runtime"; exit 1 ;;
esac
case "$depends" in
    *libc6*) ;;
    *) echo "the dependencies do not name libc6"; exit 1 ;;
esac

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
before=$(cd "$root" && find . | sort)
# The empty root has none of the dependencies, and no shell for scripts.
dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null \
    -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
for file in usr/bin/diskwrangler usr/share/man/man1/diskwrangler.1.gz \
    usr/share/doc/diskwrangler/copyright usr/share/doc/diskwrangler/changelog.gz; do
    test -f "$root/$file" || { echo "not installed: /$file"; exit 1; }
done
test -x "$root/usr/bin/diskwrangler" || { echo "/usr/bin/diskwrangler is not executable"; exit 1; }
dpkg --root="$root" --log=/dev/null -s diskwrangler | grep -q '^Status: install ok installed' ||
    { echo "dpkg does not list diskwrangler as installed"; exit 1; }
echo "installed: $(dpkg --root="$root" -L diskwrangler | grep -E 'bin/|man1/|doc/diskwrangler/' | tr '\n' ' ')"

dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null \
    --purge diskwrangler >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
# dpkg's own bookkeeping files aside, the root must be as it was.
after=$(cd "$root" && find . | grep -v '^\./var/lib/dpkg' | sort)
was=$(echo "$before" | grep -v '^\./var/lib/dpkg' | sort)
if [ "$after" != "$was" ]; then
    echo "left behind after removal:"
    echo "$after"
    exit 1
fi
echo "removed: nothing left"
