#!/usr/bin/env bash
# Installs what is missing, builds, and runs DISKWRANGLER or its tests.
#   ./build.sh run            build and start the program on a demo drive made
#                             afresh in build/demo (drive C:, nothing real)
#   ./build.sh run DIRECTORY  build and start the program on DIRECTORY, with
#                             your own DISKWRANGLER_DRIVES
#   ./build.sh demo DIRECTORY make the demo drive in DIRECTORY (new, empty, or
#                             an earlier demo)
#   ./build.sh build          only build (Release, GCC, the tests and benchmarks too)
#   ./build.sh test           build (Release, GCC) and run every test, the package's included
#   ./build.sh test-sanitize  the same under AddressSanitizer and UBSan
#   ./build.sh test-clang     build everything with clang (Debug) and run the tests
#   ./build.sh test-tsan      the tests, the pty tests and flows_bench under ThreadSanitizer
#   ./build.sh package        build the .deb in build-package/ (the distribution's
#                             flags, hardened) and lint it with lintian when installed
#   ./build.sh screenshots    make doc/screenshots/ again from the real program's screens
#   ./build.sh build-matrix   build every build type with GCC and with clang
#   ./build.sh fuzz [runs]    build the fuzz targets with clang and run each for runs inputs
#   ./build.sh format-check   check every tracked .cpp and .h file against .clang-format
#   ./build.sh install [--ci] only install what is missing (--ci: also what only CI needs)
#   ./build.sh packages [--ci] print those package lists
set -euo pipefail
# A DIRECTORY on the command line is the user's, from where they are.
invoked_from=$PWD
cd "$(dirname "$0")"

# What building, running and testing need: dpkg-dev and file for the package's
# dependencies (dpkg-shlibdeps), groff-base to lint the manual page,
# ncurses-term for the terminal types the terminal tests run the program under.
PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev
    ncurses-term dpkg-dev file groff-base)
# What only CI needs: the second compiler and its fuzzer runtime, the format
# check, git to list the tracked files, man to render the manual page,
# lintian to check the package, and fd for the SEARCH benchmark's anchor.
CI_PACKAGES=(clang libclang-rt-14-dev clang-format git man-db lintian btrfs-progs xfsprogs
    fd-find)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# The project's own builds treat warnings as errors; a plain cmake build does not.
configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DDW_WERROR=ON "$@" >/dev/null
}

BUILD_TYPES=(Debug Release RelWithDebInfo MinSizeRel)

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-run}" in
    packages)
        # The list .ci/run installs from, so the packages live in one place.
        case "${2:-}" in
            "") echo "${PACKAGES[@]}" ;;
            --ci) echo "${PACKAGES[@]}" "${CI_PACKAGES[@]}" ;;
            *)
                echo "usage: $0 packages [--ci]" >&2
                exit 2
                ;;
        esac
        ;;
    install)
        case "${2:-}" in
            "") install_missing "${PACKAGES[@]}" ;;
            --ci) install_missing "${PACKAGES[@]}" "${CI_PACKAGES[@]}" ;;
            *)
                echo "usage: $0 install [--ci]" >&2
                exit 2
                ;;
        esac
        ;;
    run)
        [ $# -le 2 ] || {
            echo "usage: $0 run [DIRECTORY]" >&2
            exit 2
        }
        install_missing "${PACKAGES[@]}"
        configure build -DCMAKE_BUILD_TYPE=Release -DDW_TESTS=OFF -DDW_BENCH=OFF
        cmake --build build --target diskwrangler -j "$jobs"
        if [ $# -eq 2 ]; then
            binary=$PWD/build/diskwrangler
            cd "$invoked_from"
            exec "$binary" -- "$2"
        fi
        exec tools/demo_drive.sh run build/diskwrangler build/demo
        ;;
    demo)
        [ $# -eq 2 ] || {
            echo "usage: $0 demo DIRECTORY" >&2
            exit 2
        }
        case "$2" in
            /*) demo=$2 ;;
            *) demo=$invoked_from/$2 ;;
        esac
        tools/demo_drive.sh make "$demo"
        echo "A demo drive in $demo: start the program on it with diskwrangler $demo"
        ;;
    build)
        install_missing "${PACKAGES[@]}"
        configure build -DCMAKE_BUILD_TYPE=Release -DDW_TESTS=ON
        cmake --build build -j "$jobs"
        ;;
    test)
        install_missing "${PACKAGES[@]}"
        configure build -DCMAKE_BUILD_TYPE=Release -DDW_TESTS=ON
        cmake --build build -j "$jobs"
        ctest --test-dir build --output-on-failure -j "$jobs"
        ;;
    test-sanitize)
        install_missing "${PACKAGES[@]}"
        configure build-sanitize -DDW_TESTS=ON -DDW_BENCH=OFF -DDW_SANITIZE=ON
        cmake --build build-sanitize -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=print_suppressions=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
        ;;
    test-clang)
        install_missing "${PACKAGES[@]}" clang
        CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Debug -DDW_TESTS=ON -DDW_BENCH=ON
        cmake --build build-clang -j "$jobs"
        ctest --test-dir build-clang --output-on-failure -j "$jobs"
        ;;
    test-tsan)
        # Release with -g: only what runs two threads against each other, the
        # program under its tests and flows_bench; the packaging tests are the
        # other builds' work, and so are the copies of gigabytes (LongCopy,
        # LongCopyKeys), which add only load here: under it this runtime can
        # lose a signal that comes while a thread is inside it (a resize never
        # seen).
        install_missing "${PACKAGES[@]}" clang libclang-rt-14-dev
        CC=clang CXX=clang++ configure build-tsan -DCMAKE_BUILD_TYPE=Release -DDW_TESTS=ON \
            -DDW_BENCH=ON -DDW_TSAN=ON
        cmake --build build-tsan -j "$jobs" --target diskwrangler dw_tests dw_pty_tests \
            dw_screenshots flows_bench
        rm -f build-tsan/tsan.*
        status=0
        # Workers beside the run's thread whatever the machine's CPUs, whose
        # default on two of them is none.
        export DISKWRANGLER_JOBS=4
        # A test that failed runs once more: the lost signal above makes a
        # test time out now and then under this runtime's load, while a race
        # fails the run through its report whatever the test's outcome. The
        # too-small terminal's resize, sent once into a program that only
        # waits for it, is lost there often enough to fail twice: the other
        # builds prove it.
        TSAN_OPTIONS="halt_on_error=1 log_path=$PWD/build-tsan/tsan" \
            ctest --test-dir build-tsan --output-on-failure -j "$jobs" --repeat until-pass:2 \
            -E '^(InstallLayout|DebianPackage|DebianPackageLint|ManPageLint|LongCopy\..*|LongCopyKeys\..*|Startup\.too_small_terminal_shows_a_notice_until_resized)$' || status=$?
        if [ "$status" -eq 0 ]; then
            TSAN_OPTIONS="halt_on_error=1 log_path=$PWD/build-tsan/tsan" \
                build-tsan/bench/flows_bench || status=$?
        fi
        # A race in a process whose status nobody checked still fails the run.
        for report in build-tsan/tsan.*; do
            [ -e "$report" ] || continue
            cat "$report"
            status=1
        done
        exit "$status"
        ;;
    package)
        # A build of its own: the flags differ from the tests' build.
        install_missing "${PACKAGES[@]}"
        configure build-package -DCMAKE_BUILD_TYPE=Release -DDW_DISTRO_FLAGS=ON \
            -DDW_TESTS=OFF -DDW_BENCH=OFF
        cmake --build build-package --target diskwrangler -j "$jobs"
        rm -f build-package/diskwrangler_*.deb
        (cd build-package && cpack >/dev/null)
        deb=$(ls build-package/diskwrangler_*.deb)
        status=0
        sh tests/install/lint_package.sh build-package "$deb" || status=$?
        [ "$status" -eq 77 ] && status=0  # no lintian here: built, not linted
        [ "$status" -eq 0 ] || exit "$status"
        echo "$deb"
        ;;
    screenshots)
        install_missing "${PACKAGES[@]}"
        configure build -DCMAKE_BUILD_TYPE=Release -DDW_TESTS=ON
        cmake --build build --target dw_screenshots -j "$jobs"
        ./build/tests/dw_screenshots doc/screenshots
        ;;
    build-matrix)
        install_missing "${PACKAGES[@]}" clang
        for compiler in gcc clang; do
            for type in "${BUILD_TYPES[@]}"; do
                echo "=== $compiler $type"
                if [ "$compiler" = gcc ]; then cc=gcc cxx=g++; else cc=clang cxx=clang++; fi
                CC=$cc CXX=$cxx configure "build-matrix/$compiler-$type" \
                    -DCMAKE_BUILD_TYPE="$type" -DDW_TESTS=ON -DDW_BENCH=ON
                cmake --build "build-matrix/$compiler-$type" -j "$jobs"
            done
        done
        echo "Every build type builds warning-free with GCC and with clang."
        ;;
    fuzz)
        install_missing "${PACKAGES[@]}" clang
        runs=${2:-20000}
        CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DDW_TESTS=OFF -DDW_BENCH=OFF -DDW_FUZZ=ON
        cmake --build build-fuzz -j "$jobs" >/dev/null
        # Each target runs on a copy of its seeds, so the corpus in the
        # repository changes only when someone adds to it on purpose.
        for seeds in tests/fuzz/*/; do
            name=$(basename "$seeds")
            corpus=build-fuzz/corpus/$name
            mkdir -p "$corpus"
            echo "=== $name: $runs runs"
            ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                "build-fuzz/tests/fuzz/${name}_fuzzer" -runs="$runs" -max_len=256 \
                -artifact_prefix="build-fuzz/$name-" "$corpus" "$seeds" 2>&1 |
                grep -E '^(Done|broken promise|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit)'
        done
        ;;
    format-check)
        install_missing clang-format git
        clang-format --version
        git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
        echo "Every tracked .cpp and .h file is formatted as .clang-format asks."
        ;;
    *)
        echo "usage: $0 [run [DIRECTORY]|demo DIRECTORY|build|test|test-sanitize|test-clang|test-tsan|package|screenshots|build-matrix|fuzz [runs]|format-check|install [--ci]|packages [--ci]]" >&2
        exit 2
        ;;
esac
