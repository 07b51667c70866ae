#!/usr/bin/env bash
# Installs what is missing, builds, and starts Кордемон in its data folder.
# usage: ./run.sh [FOLDER]   (default: $XDG_DATA_HOME/kordemon, else ~/.local/share/kordemon)
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

data=${1:-${XDG_DATA_HOME:-$HOME/.local/share}/kordemon}

kordemon_install_packages "${KORDEMON_BUILD_PACKAGES[@]}"
kordemon_build

mkdir -p "$data"
if [[ ! -e $data/Kvex.db ]]; then
    kordemon_say "creating the sample task collection $data/Kvex.db"
    "$KORDEMON_BUILD/tools/kvexdb" init --sample "$data/Kvex.db"
fi

if [[ ! -x $KORDEMON_BUILD/app/kordemon ]]; then
    echo "the window is not built yet" >&2
    exit 1
fi
"$KORDEMON_BUILD/tools/kvexdb" backup --daily "$data/Kvex.db" >/dev/null || kordemon_say "warning: no backup of $data/Kvex.db today; starting anyway"
cd "$data"
exec "$KORDEMON_BUILD/app/kordemon"
