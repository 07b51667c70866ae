#!/usr/bin/env bash
# Installs what is missing, builds only what it starts (optimised, in build-run/), and starts
# Кордемон through the start-up wrapper: data folder, sample collection on the first start.
# usage: ./run.sh [--podborka] [FOLDER]   (default: $XDG_DATA_HOME/kordemon, else
#        ~/.local/share/kordemon; --podborka: the second window, «Подборка»)
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

kordemon_install_packages "${KORDEMON_BUILD_PACKAGES[@]}"
kordemon_build_run
exec "$KORDEMON_RUN_BUILD/kordemon" "$@"
