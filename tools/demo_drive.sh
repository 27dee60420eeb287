#!/usr/bin/env bash
# A demo drive to try DISKWRANGLER on, where nothing real can be lost.
#   tools/demo_drive.sh make DIR          make the demo tree in DIR, afresh
#   tools/demo_drive.sh run BINARY DIR    make it afresh and start BINARY in it,
#                                         drive C: the demo alone
# The tree is the same every time it is made: the same names, sizes and
# contents, and dates at the same distances back from the moment it is made.
set -euo pipefail

# A hidden, read-only file that says what the tree is: the program can neither
# copy it (hidden) nor delete it (read-only), so an old demo is known again.
MARKER=.diskwrangler-demo

usage() {
    echo "usage: $0 make DIR | run BINARY DIR" >&2
    exit 2
}

seed=20240601
# The next number of a fixed sequence (the C library's old rand), 0 to 2^31-1.
next_random() {
    seed=$(((seed * 1103515245 + 12345) % 2147483648))
    random=$((seed / 65536))
}

# file PATH SIZE DAYS_AGO [HOURS_AGO]: SIZE bytes of text that name the file.
file() {
    local path=$1 size=$2 days=$3 hours=${4:-0}
    mkdir -p "$(dirname "$path")"
    if [ "$size" -eq 0 ]; then
        : >"$path"
    else
        # yes ends on the pipe head closes.
        { yes "$path: line of the demo drive for DISKWRANGLER" || true; } | head -c "$size" >"$path"
    fi
    touch -d "@$((anchor - days * 86400 - hours * 3600 - 60))" "$path"
}

make_tree() {
    local dir=$1
    if [ -e "$dir" ]; then
        # Only an earlier demo, or nothing at all, is ever removed.
        if [ -n "$(ls -A "$dir")" ] && [ ! -f "$dir/$MARKER" ]; then
            echo "$0: $dir is not empty and holds no demo drive; not touched" >&2
            exit 1
        fi
        chmod -R u+w "$dir"
        rm -rf "$dir"
    fi
    mkdir -p "$dir"
    cd "$dir"
    anchor=$(date +%s)

    local i size days name

    # This week's work.
    file "Documents/Letter to the bank.txt" 2817 1 3
    file "Documents/Shopping list.txt" 212 0 2
    file "Documents/Thank-you letter to everyone at the party.txt" 1900 5 1
    file "Documents/Minutes of the annual general meeting.txt" 14730 2000
    file "Documents/Café receipts.txt" 5120 3
    file "Documents/Übersicht der Ausgaben.txt" 8190 4 6
    file "Documents/naïve résumé.doc" 24576 6
    file "Documents/Ελληνικά μαθήματα.txt" 3333 12
    file "Documents/日本語のメモ.txt" 1200 30
    file "Documents/Contract (signed).txt" 40960 400
    chmod a-w "Documents/Contract (signed).txt"
    file "Documents/.notes" 512 2
    for year in 2 3 5 8 11 14; do
        file "Documents/Reports/report $year years ago.txt" $((year * 1500 + 700)) $((year * 365 + 17))
    done

    # Holiday photos of some years back, and this week's from the phone.
    for i in $(seq 1 48); do
        next_random
        size=$((20000 + random % 100000))
        printf -v name "Photos/Holiday/IMG_%04d.JPG" "$i"
        file "$name" "$size" $((5 * 365 + 120)) $((i % 24))
    done
    for i in $(seq 1 12); do
        next_random
        size=$((50000 + random % 250000))
        printf -v name "Photos/Phone/PXL_%03d.jpg" "$i"
        file "$name" "$size" $((i % 7)) $((i % 5))
    done

    # A few large files.
    file "Music/Symphony No 5.mp3" 3145728 900
    file "Music/Podcast episode 12.mp3" 1572864 5
    file "Music/Ringtone.mp3" 98304 3000

    # A project tree with sources, backups and scratch files, nested deep.
    for module in core screen disk net; do
        for i in $(seq 1 12); do
            next_random
            size=$((random % 9000))
            days=$((random % 1500))
            file "Projects/demo/src/$module/part$i.c" "$size" "$days"
            if [ $((i % 4)) -eq 0 ]; then
                file "Projects/demo/src/$module/part$i.h" $((size / 7)) "$days"
            fi
            if [ $((i % 5)) -eq 0 ]; then
                file "Projects/demo/src/$module/part$i.bak" "$size" $((days + 30))
            fi
        done
        file "Projects/demo/src/$module/tests/${module}_test.c" 4000 2
        file "Projects/demo/src/$module/tests/scratch.tmp" 0 0 1
    done
    file "Projects/demo/README" 1800 60
    file "Projects/demo/build/output.tmp" 0 1
    file "Projects/demo/build/empty.log" 0 1
    file "Projects/demo/docs/design/notes on the layout.txt" 6200 250

    # Years of archive: one folder a year.
    for years in 1 2 3 4 6 8 10 12 15 18; do
        for i in $(seq 1 12); do
            next_random
            size=$((random % 60000))
            printf -v name "Archive/%02d years ago/statement %02d.txt" "$years" "$i"
            file "$name" "$size" $((years * 365 + i * 28))
        done
        file "Archive/$(printf %02d "$years") years ago/old copy.bak" 1024 $((years * 365))
    done

    file "Backups/settings.bak" 700 40
    file "Backups/address book.bak" 15000 800
    file "Backups/.last-backup" 30 40

    # Somewhere empty to copy into.
    mkdir -p "Inbox"

    cat >README.TXT <<'EOF'
This is a demo drive for DISKWRANGLER, made afresh each time the program is
started with ./build.sh run: search, copy and delete here as you like, none of
it is real. Documents\Contract (signed).txt is read-only, .notes and
Backups\.last-backup are hidden, Inbox is empty, to copy into.
EOF
    printf 'A demo drive for DISKWRANGLER, made by tools/demo_drive.sh.\n' >"$MARKER"
    chmod a-w "$MARKER"
    touch -d "@$anchor" README.TXT "$MARKER"
    # Directories last: making their files dated them now.
    find . -mindepth 1 -depth -type d -exec touch -d "@$((anchor - 3600))" {} +
    touch -d "@$anchor" .
}

case "${1:-}" in
    make)
        [ $# -eq 2 ] || usage
        make_tree "$2"
        ;;
    run)
        [ $# -eq 3 ] || usage
        binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        make_tree "$3"
        # The program starts in the demo, so drive C: is the demo and the logs
        # land there, whatever drives the user's environment maps.
        exec env -u DISKWRANGLER_DRIVES "$binary"
        ;;
    *) usage ;;
esac
