#!/usr/bin/env bash
# Builds the Debian package from this clone in one command: installs what the build needs (through
# sudo, or su when there is no sudo), builds the package from a copy of the sources and leaves it
# in build-deb/. Install it then with `sudo apt-get install ./build-deb/kordemon_*.deb` (or
# `su -c 'apt-get install ./build-deb/kordemon_*.deb'`).
# usage: scripts/build-deb.sh
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

kordemon_install_packages "${KORDEMON_BUILD_PACKAGES[@]}" "${KORDEMON_DEB_PACKAGES[@]}"
output=$KORDEMON_ROOT/build-deb
mkdir -p "$output"
rm -f "$output"/kordemon_* "$output"/kordemon-dbgsym_*
kordemon_build_deb "$output"
for deb in "$output"/kordemon_*.deb; do
    kordemon_say "built $deb"
done
