#!/usr/bin/env bash
# Installs what is missing, builds, and runs DISKWRANGLER or its tests.
#   ./build.sh run            build and start the program in this terminal
#   ./build.sh test           build and run every test
#   ./build.sh test-sanitize  the same under AddressSanitizer and UBSan
#   ./build.sh test-clang     build everything with clang, warnings as errors, and run the tests
#   ./build.sh format-check   check every tracked .cpp and .h file against .clang-format
#   ./build.sh install [--ci] only install what is missing (--ci: also what only CI needs)
set -euo pipefail
cd "$(dirname "$0")"

# What building, running and testing need.
PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev)
# What only CI needs: the second compiler, the format check, and git to list the tracked files.
CI_PACKAGES=(clang clang-format git)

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

configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-run}" in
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
        install_missing "${PACKAGES[@]}"
        configure build -DDW_TESTS=OFF -DDW_BENCH=OFF
        cmake --build build --target diskwrangler -j "$jobs"
        exec ./build/diskwrangler
        ;;
    test)
        install_missing "${PACKAGES[@]}"
        configure build -DDW_TESTS=ON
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
        CC=clang CXX=clang++ configure build-clang -DDW_TESTS=ON -DDW_BENCH=ON -DDW_WERROR=ON
        cmake --build build-clang -j "$jobs"
        ctest --test-dir build-clang --output-on-failure -j "$jobs"
        ;;
    format-check)
        install_missing clang-format git
        clang-format --version
        git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
        echo "Every tracked .cpp and .h file is formatted as .clang-format asks."
        ;;
    *)
        echo "usage: $0 [run|test|test-sanitize|test-clang|format-check|install [--ci]]" >&2
        exit 2
        ;;
esac
