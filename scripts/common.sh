#!/usr/bin/env bash
# shellcheck disable=SC2034 # the package lists are read by run.sh and test.sh
# What ./run.sh and ./test.sh share: the Debian packages the project needs, and the build in build/.
# Sourced, not run.

KORDEMON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KORDEMON_BUILD="$KORDEMON_ROOT/build"
KORDEMON_RUN_BUILD="$KORDEMON_ROOT/build-run"

# To build and to run the window.
KORDEMON_BUILD_PACKAGES=(
    build-essential cmake pkg-config
    # ./run.sh's build: Ninja checks an unchanged build in a blink, make takes seconds
    ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libsqlite3-dev
    # search: the Snowball stemmers that give each word of a wording its stem
    libstemmer-dev
    # worksheets: the ODT package that Qt's writer made, mended (page numbers, tasks kept whole)
    libzip-dev
    fonts-dejavu-core
    # the installed icons' SVG
    qt6-svg-dev
    # Qt's own dialogs in the user's language
    qt6-translations-l10n
)

# To run the tests: the fuzz targets (clang's libFuzzer), the window under a real X server driven
# from outside, the sqlite3 shell that checks the files, and screenshots.
KORDEMON_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    sqlite3
    # Debian's Paradox library: a second writer and reader of old task tables for the tests
    pxlib-dev
    xvfb xauth xdotool xclip x11-utils imagemagick
    # setxkbmap: puts the Russian layout beside the US one, so that xdotool can type Cyrillic
    x11-xkb-utils
    # worksheets read back: PDF text, fonts, pages and pictures; the ODT's content.xml
    poppler-utils unzip
    # the Moodle XML bank read back
    libxml2-utils
    # the second window prints a sheet to a real CUPS queue that writes PDF files
    cups printer-driver-cups-pdf
    # worksheets: the ODT opened in LibreOffice Writer, printed headless to PDF, its formula
    # objects set by LibreOffice Math
    libreoffice-writer-nogui
    libreoffice-math-nogui
    # the Debian package: lintian and the menu entry's validators
    lintian desktop-file-utils appstream
    # the man pages read as man reads them, warnings shown
    man-db
    # the installed window on Wayland: a headless compositor and Qt's plugin for it
    weston qt6-wayland
)

# To build the Debian package, beside the build packages (scripts/build-deb.sh, the package check).
KORDEMON_DEB_PACKAGES=(debhelper)

kordemon_say() { printf '==> %s\n' "$*" >&2; }

# The folders each source folder may include from: only those below it, and neither window uses
# the other. Every include names its folder ("store/Table.h"), so the includes show the layering.
declare -A KORDEMON_LAYERS=(
    [store]=""
    [pictures]="store"
    [paradox]="store pictures"
    [commands]="store pictures"
    [formulas]=""
    [sheets]="store pictures paradox commands formulas"
    [desktop]="store pictures"
    [app]="store pictures commands desktop"
    [picker]="store pictures commands formulas sheets desktop"
    [tools]="store pictures paradox commands formulas sheets"
)

# Fails, naming each include, where a folder includes from one it may not use.
kordemon_check_layering() {
    local folder allowed wrong=0
    local -a below
    for folder in "${!KORDEMON_LAYERS[@]}"; do
        read -ra below <<<"${KORDEMON_LAYERS[$folder]}"
        allowed=$(IFS='|' && echo "$folder${below[*]+|${below[*]}}")
        if grep -rnE '^#include "[a-z_]+/' "$KORDEMON_ROOT/$folder" |
            grep -vE "#include \"($allowed)/"; then
            wrong=1
        fi
    done
    ((wrong == 0)) || { kordemon_say "these includes cross the layering"; return 1; }
}

# Installs the given Debian packages that are not installed yet; does nothing when none is missing.
kordemon_install_packages() {
    local missing=() package name status
    local -A installed=()
    # One dpkg-query for all: each call costs a noticeable part of a second on a busy machine.
    # shellcheck disable=SC2016 # ${Package} and ${Status} are dpkg-query's fields
    while IFS=$'\t' read -r name status; do
        [[ $status == "install ok installed" ]] && installed[$name]=1
    done < <(dpkg-query -W -f='${Package}\t${Status}\n' "$@" 2>/dev/null)
    for package in "$@"; do
        [[ -n ${installed[$package]:-} ]] || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0

    kordemon_say "installing ${missing[*]}"
    local update=(env DEBIAN_FRONTEND=noninteractive apt-get update -q)
    local install=(env DEBIAN_FRONTEND=noninteractive
        apt-get install -y -q --no-install-recommends "${missing[@]}")
    if (($(id -u) == 0)); then
        "${update[@]}" && "${install[@]}"
    elif command -v sudo >/dev/null; then
        sudo "${update[@]}" && sudo "${install[@]}"
    elif [[ -t 0 ]]; then
        # A Debian installed with a root password has no sudo: su asks for that password once.
        kordemon_say "sudo is not here; su asks for root's password"
        su root -c "$(printf '%q ' "${update[@]}") && $(printf '%q ' "${install[@]}")"
    else
        echo "Missing Debian packages: ${missing[*]}; install them as root (sudo is not here):" >&2
        echo "  su -c 'apt-get install ${missing[*]}'" >&2
        return 1
    fi
}

# Configures build/ with the dev preset and builds everything.
kordemon_build() {
    kordemon_say "building in $KORDEMON_BUILD"
    (
        cd "$KORDEMON_ROOT" || exit
        cmake --preset dev >/dev/null
        cmake --build --preset dev --parallel "$(nproc)"
    )
}

# Configures build-run/ (optimised, only what ./run.sh starts) when it has no configuration yet, and
# builds it; the build itself configures again when a CMakeLists.txt changed.
kordemon_build_run() {
    (
        cd "$KORDEMON_ROOT" || exit
        if [[ ! -f $KORDEMON_RUN_BUILD/CMakeCache.txt ]]; then
            kordemon_say "configuring $KORDEMON_RUN_BUILD"
            cmake --preset run >/dev/null
        fi
        cmake --build --preset run --parallel "$(nproc)"
    )
}

# kordemon_build_deb FOLDER: builds the Debian package from a copy of the sources in FOLDER
# (dpkg-buildpackage writes beside the source folder, so the clone stays as it is); the package
# and its .changes end up in FOLDER, the build's output in FOLDER/build.log.
kordemon_build_deb() {
    local work=$1
    kordemon_say "building the Debian package in $work"
    rm -rf "$work/kordemon"
    mkdir -p "$work/kordemon"
    git -C "$KORDEMON_ROOT" ls-files -z --cached --others --exclude-standard |
        tar -C "$KORDEMON_ROOT" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null |
        tar -C "$work/kordemon" -xf -
    (
        cd "$work/kordemon" &&
            DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1
    ) || {
        tail -n 40 "$work/build.log" >&2
        return 1
    }
    rm -rf "$work/kordemon"
}

# Builds the Debian package, runs lintian on it, then installs it and starts it through its menu
# entry.
kordemon_check_package() {
    local work status=0
    work=$(mktemp -d)
    kordemon_build_deb "$work" || {
        rm -rf "$work"
        return 1
    }
    kordemon_say "lintian"
    lintian --fail-on error --display-info "$work"/kordemon_*.changes || status=1
    local as_root=()
    (($(id -u) == 0)) || as_root=(sudo)
    "${as_root[@]}" "$KORDEMON_ROOT/tests/package/installed.sh" "$work"/kordemon_*.deb || status=1
    rm -rf "$work"
    return "$status"
}

# The code that reads outside bytes (task tables, pictures, search queries), built again with
# AddressSanitizer and UBSan by the asan preset: the tests labelled "sanitized" in CMake
# (kordemon_add_test ... SANITIZED) and the executables that run them (target kordemon_sanitized).
kordemon_build_sanitized() {
    kordemon_say "building the sanitized tests in $KORDEMON_ROOT/build-asan"
    (
        cd "$KORDEMON_ROOT" || exit
        cmake --preset asan >/dev/null
        cmake --build --preset asan --parallel "$(nproc)" --target kordemon_sanitized
    )
}

# The whole program, its tests and the fuzz target built again with clang in build-clang/ (the
# clang preset), warnings as errors, so it stays buildable by both compilers. Only built: its
# tests are the ones ctest already runs from the gcc build.
kordemon_build_clang() {
    kordemon_say "building with clang in $KORDEMON_ROOT/build-clang"
    (
        cd "$KORDEMON_ROOT" || exit
        cmake --preset clang >/dev/null
        cmake --build --preset clang --parallel "$(nproc)"
    )
}
