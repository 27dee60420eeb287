#!/usr/bin/env bash
# The demo drive maker on its own: the tree holds every kind of file it
# promises, made again it is the same tree, and it never removes a directory
# that is not an earlier demo.
#   demo_drive_check.sh tools/demo_drive.sh
set -u
maker=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failed=0

fail() {
    echo "FAIL: $*"
    failed=1
}

# Every entry: path, type, size, mode, its contents' sum and its time less the
# time of README.TXT, which is the moment the tree was made.
listing() {
    local dir=$1 anchor
    anchor=$(stat -c %Y "$dir/README.TXT")
    (cd "$dir" && find . -mindepth 1 -printf '%P\t%y\t%m\t%s\t%T@\t' -exec sh -c \
        'if [ -f "$1" ]; then cksum <"$1"; else echo -; fi' sh {} \; |
        awk -F '\t' -v anchor="$anchor" 'BEGIN { OFS = "\t" }
            { split($5, t, "."); $5 = t[1] - anchor; print }' | LC_ALL=C sort)
}

# count DESCRIPTION MINIMUM find-arguments...: at least MINIMUM entries match.
count() {
    local what=$1 least=$2
    shift 2
    local n
    n=$(cd "$tree" && find . -mindepth 1 "$@" -printf x | wc -c)
    [ "$n" -ge "$least" ] || fail "$what: $n, fewer than $least"
}

tree=$work/demo
bash "$maker" make "$tree" || fail "the maker failed"
[ -f "$tree/README.TXT" ] || { fail "no README.TXT in the tree"; exit 1; }
anchor=$(stat -c %Y "$tree/README.TXT")
day=86400

count "files" 200 -type f
count "directories nested four deep" 1 -mindepth 4 -type d
count "read-only files (no owner write bit) that are not hidden" 1 -type f ! -perm -u=w ! -name '.*'
count "hidden files" 2 -type f -name '.*'
count "names with spaces" 5 -name '* *'
count "names with letters beyond ASCII" 3 -name "$(printf '*[\x80-\xff]*')"
count "empty directories" 1 -type d -empty
count "empty files" 2 -type f -empty
count "files of a megabyte or more" 2 -type f -size +1048575c
count "files of this week" 10 -type f -newermt "@$((anchor - 7 * day))"
count "files over five years old" 10 -type f ! -newermt "@$((anchor - 5 * 365 * day))"
count "long names (30 characters or more)" 2 -regextype posix-extended -regex '.*/[^/]{30,}'
count "backups to clear out (*.bak)" 5 -type f -iname '*.bak'
[ "$(cd "$tree" && find . -type f | wc -l)" -le 1000 ] || fail "more than a few hundred files"
[ "$(cd "$tree" && find . -type d | wc -l)" -lt 250 ] ||
    fail "250 directories or more: a directory listing would end the program"
biggest=$(cd "$tree" && find . -type f -printf '%s\n' | sort -n | tail -1)
[ "$biggest" -le $((8 * 1048576)) ] || fail "a file of $biggest bytes: more than a few MB"
years=$(cd "$tree" && find . -type f -printf '%T@\n' |
    awk -v anchor="$anchor" '{ seen[int((anchor - $1) / (365 * 86400))] = 1 }
        END { print length(seen) }')
[ "$years" -ge 5 ] || fail "files of only $years different years back"
(cd "$tree" && find . -mindepth 1 -printf '%P\n') | iconv -f UTF-8 -t UTF-8 >/dev/null ||
    fail "a name that is not UTF-8"
# As DOS paths from C:\ every one stays within the 65 characters a SEARCH
# with List Subdirectories takes.
long=$(cd "$tree" && find . -mindepth 1 -printf '%P\n' | awk 'length($0) + 3 > 64')
[ -z "$long" ] || fail "paths too long for a List Subdirectories SEARCH: $long"
[ -z "$(cd "$tree" && find . -newermt "@$anchor")" ] || fail "an entry dated after the tree was made"

# Made again, over the first and elsewhere a second later: the same tree.
first=$(listing "$tree")
touch "$tree/left over"
sleep 1
bash "$maker" make "$tree" || fail "the maker failed over an earlier demo"
[ ! -e "$tree/left over" ] || fail "made over an earlier demo, a file of it is still there"
again=$(listing "$tree")
bash "$maker" make "$work/second" || fail "the maker failed in a new directory"
second=$(listing "$work/second")
[ "$first" = "$again" ] || {
    fail "made again over itself, the tree differs:"
    diff <(echo "$first") <(echo "$again") | head -20
}
[ "$first" = "$second" ] || {
    fail "made again elsewhere, the tree differs:"
    diff <(echo "$first") <(echo "$second") | head -20
}
[ "$(stat -c %Y "$work/second/README.TXT")" -gt "$anchor" ] ||
    fail "the second tree is not dated from when it was made"

# A directory that is not a demo is never removed.
mkdir -p "$work/own"
echo mine >"$work/own/precious.txt"
if bash "$maker" make "$work/own" 2>/dev/null; then fail "made over a directory that is not a demo"; fi
[ "$(cat "$work/own/precious.txt" 2>/dev/null)" = mine ] || fail "a file of the user's directory is gone"

[ "$failed" -eq 0 ] && echo "the demo drive holds what it promises, the same each time"
exit "$failed"
