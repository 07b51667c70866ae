#!/usr/bin/env bash
# A task table that an unprivileged user can read but not write opens read-only, refuses the
# first change, and keeps every byte.
#
# usage: read-only-user.sh DRIVER MAKE_TASK_FILE
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
# The build folder may be closed to other users.
install -m 755 "$1" "$folder/driver"
"$2" "$folder/Kvex.db" a
chmod 644 "$folder/Kvex.db"
before=$(sha256sum <"$folder/Kvex.db")
setpriv --reuid=nobody --regid=nogroup --clear-groups "$folder/driver" readonly "$folder/Kvex.db"
after=$(sha256sum <"$folder/Kvex.db")
[[ $before == "$after" ]] || { echo "the file changed" >&2; exit 1; }
