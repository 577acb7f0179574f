#!/usr/bin/env bash
# Installs the VESK package unattended, as a deployment tool runs it, and
# turns the installer's result file into this script's exit status:
#
#   0  installed
#   1  failed (the line gives the installer's error code and message)
#   2  cancelled
#   3  no result: the installer could not write one, or did not finish
#   4  no installer where the script was told to look
#   5  refused before the installer ran: the home does not exist, another
#      installer runs for it, or the script runs as root without
#      VESK_INSTALLER_HOME
#
# The script ships inside the bundle, in Contents/Resources; started from
# there it runs the installer of its own bundle:
#
#   sudo VESK_INSTALLER_HOME=/home/merchant \
#     bash /opt/VESK-Installer.app/Contents/Resources/deploy-headless.sh
#
# or with the bundle or its executable named:
#
#   VESK_INSTALLER_HOME=/home/merchant bash deploy-headless.sh /opt/VESK-Installer.app
#
# Configure the installer with its own variables, which are passed on:
# VESK_INSTALLER_ACCOUNT (which account; without it, the only account or
# else the first in sorted order), VESK_INSTALLER_HOME (the home to install
# under; it must exist) and VESK_INSTALLER_NO_OPEN_KORVO=1.
# VESK_INSTALLER_HEADLESS is set to 1 here. The script prints one line and
# reads nothing but the result file:
#
#   <outcome> account_id=<id> error_code=<code> error_message=<message>
#
# each value as the result file holds it (JSON: a quoted string, a number
# or null).
set -u

if [ $# -gt 1 ]; then
  echo "usage: $0 [VESK-Installer.app or its executable]" >&2
  exit 4
fi
if [ $# -eq 1 ]; then
  installer=$1
else
  installer=$(dirname -- "$0")/../MacOS/vesk-installer
fi
[ -d "$installer" ] && installer=$installer/Contents/MacOS/vesk-installer
if [ ! -x "$installer" ] || [ -d "$installer" ]; then
  echo "no installer at $installer" >&2
  exit 4
fi

# The home the installer will use: VESK_INSTALLER_HOME when it is not blank
# (relative to the working directory, "." and ".." resolved by text), else
# the user's home. Root has no merchant's home of its own: it must be told.
home=$(printf '%s' "${VESK_INSTALLER_HOME:-}" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
if [ -n "$home" ]; then
  home=$(realpath -m -s -- "$home")
elif [ "$(id -u)" = 0 ]; then
  echo "refused: as root, name the merchant's home in VESK_INSTALLER_HOME"
  exit 5
elif [ "${HOME:-}" = "/${HOME#/}" ]; then
  home=$HOME
else
  home=$(getent passwd "$(id -u)" | cut -d: -f6)
fi
if [ ! -d "$home" ]; then
  echo "refused: the home $home does not exist"
  exit 5
fi
result=$home/Library/Logs/VESK-KorvoVuvo-Installer.result.json
# A running installer holds a lock on the home itself: its result is not
# ours to remove, and ours would be refused.
if command -v flock >/dev/null && ! flock --nonblock --conflict-exit-code 75 "$home" true; then
  echo "refused: another installer is running for the home $home"
  exit 5
fi

# An earlier run's result must never be read as this run's.
rm -f -- "$result" 2>/dev/null
if [ -e "$result" ]; then
  echo "no result: cannot replace $result"
  exit 3
fi

VESK_INSTALLER_HEADLESS=1 "$installer" </dev/null >/dev/null 2>&1

if [ ! -f "$result" ]; then
  echo "no result: the installer left none at $result"
  exit 3
fi
# The file is pretty-printed with sorted keys: each top-level member
# stands on a line of its own, its value JSON on one line (a string's line
# feeds are escaped).
value() {
  sed -n "s/^  \"$1\": \\(.*[^,]\\),\\{0,1\\}\$/\\1/p" "$result"
}
outcome=$(value outcome)
details="account_id=$(value account_id) error_code=$(value error_code) error_message=$(value error_message)"
case "$outcome" in
  '"installed"') echo "installed $details"; exit 0 ;;
  '"failed"') echo "failed $details"; exit 1 ;;
  '"cancelled"') echo "cancelled $details"; exit 2 ;;
  *) echo "no result: the installer did not finish (${outcome:-unreadable}) $details"; exit 3 ;;
esac
