#!/bin/sh
# Lints the manual page with every formatter present; any warning fails.
# Exit 77 (skipped) when neither groff nor mandoc is installed.
set -u
page=$1
found=0
failed=0
check() {
    found=1
    output=$("$@" 2>&1 >/dev/null)
    if [ -n "$output" ]; then
        echo "$* warns:"
        echo "$output"
        failed=1
    else
        echo "$*: clean"
    fi
}
if command -v groff >/dev/null 2>&1; then
    check groff -ww -man -z "$page"
fi
if command -v mandoc >/dev/null 2>&1; then
    check mandoc -T lint -W warning "$page"
fi
if command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1; then
    check env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page"
fi
[ "$found" -eq 0 ] && { echo "no groff or mandoc: not linted"; exit 77; }
exit "$failed"
