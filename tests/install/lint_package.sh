#!/bin/sh
# Lints the .deb with lintian: any error or warning fails. A build made with
# the distribution's flags (DW_DISTRO_FLAGS) must also show no hardening tag,
# not even at the info level.
#   lint_package.sh BUILD_DIR [DEB]   without DEB, one is built from BUILD_DIR
# Exit 77 (skipped) when lintian or cpack is missing.
set -eu
build=$1
deb=${2:-}
command -v lintian >/dev/null 2>&1 || { echo "no lintian: not linted"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$deb" ]; then
    command -v cpack >/dev/null 2>&1 || { echo "no cpack: not linted"; exit 77; }
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    deb=$(ls "$work"/out/diskwrangler_*.deb)
fi
hardened=0
grep -q '^DW_DISTRO_FLAGS:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null && hardened=1

# Every tag down to the pedantic ones is listed; lintian's own status says
# only whether it could run (root gets a notice on stderr, not a tag).
lintian --fail-on none --display-level '>=pedantic' --tag-display-limit 0 "$deb" \
    >"$work/tags" 2>"$work/lintian.err" || { cat "$work/tags" "$work/lintian.err"; exit 1; }
grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
echo "lintian $(lintian --version | sed 's/^Lintian v//') on $(basename "$deb"):"
sed 's/^/  /' "$work/tags"
failed=0
if grep -q '^[EW]: ' "$work/tags"; then
    echo "lintian reports errors or warnings"
    failed=1
fi
if [ "$hardened" -eq 1 ] && grep -q ' hardening-' "$work/tags"; then
    echo "built with the distribution's flags, yet not hardened"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "no errors, no warnings$([ "$hardened" -eq 1 ] && echo ', hardened')"
exit "$failed"
