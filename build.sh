#!/usr/bin/env bash
# Installs what is missing, builds, and runs DISKWRANGLER or its tests.
#   ./build.sh run            build and start the program in this terminal
#   ./build.sh test           build and run every test
#   ./build.sh test-sanitize  the same under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev)

install_missing() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-run}" in
    run)
        install_missing
        configure build -DDW_TESTS=OFF -DDW_BENCH=OFF
        cmake --build build --target diskwrangler -j "$jobs"
        exec ./build/diskwrangler
        ;;
    test)
        install_missing
        configure build -DDW_TESTS=ON
        cmake --build build -j "$jobs"
        ctest --test-dir build --output-on-failure -j "$jobs"
        ;;
    test-sanitize)
        install_missing
        configure build-sanitize -DDW_TESTS=ON -DDW_BENCH=OFF -DDW_SANITIZE=ON
        cmake --build build-sanitize -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=print_suppressions=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: $0 [run|test|test-sanitize]" >&2
        exit 2
        ;;
esac
