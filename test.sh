#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, the end-to-end test included; then builds
# everything again with clang, runs the store and picture tests and the fuzz corpus again under
# AddressSanitizer and UBSan, and builds the Debian package and checks it installed.
# usage: ./test.sh [CTEST ARGUMENTS...]   e.g. ./test.sh -R e2e
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

kordemon_install_packages "${KORDEMON_BUILD_PACKAGES[@]}" "${KORDEMON_TEST_PACKAGES[@]}" \
    "${KORDEMON_DEB_PACKAGES[@]}"
kordemon_check_layering
kordemon_build
ctest --test-dir "$KORDEMON_BUILD" --output-on-failure -j2 "$@"

if (($# == 0)); then
    kordemon_build_clang
    kordemon_build_sanitized
    (cd "$KORDEMON_ROOT" && ctest --preset asan -j2 -L sanitized)
    kordemon_check_package
fi
