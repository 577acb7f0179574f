#!/usr/bin/env bash
# Installs the VESK package unattended, as a deployment tool runs it, and
# turns the installer's result file into this script's exit status:
#
#   0  installed
#   1  failed (the result file's error_code and error_message say why)
#   2  cancelled (no account could be chosen)
#   3  no result: the installer could not write one, or did not finish
#
#   bash scripts/deploy-headless.sh /path/to/VESK-Installer.app
#   bash scripts/deploy-headless.sh /path/to/VESK-Installer.app/Contents/MacOS/vesk-installer
#
# Configure the installer with its own variables, which are passed on:
# VESK_INSTALLER_ACCOUNT (which account; without it, the only account or
# else the first in sorted order), VESK_INSTALLER_HOME (the home to install
# under) and VESK_INSTALLER_NO_OPEN_KORVO=1. VESK_INSTALLER_HEADLESS is set
# to 1 here. The script prints the outcome on one line and reads nothing
# but the result file.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 <VESK-Installer.app or its executable>" >&2
  exit 3
fi
installer=$1
[ -d "$installer" ] && installer=$installer/Contents/MacOS/vesk-installer
if [ ! -x "$installer" ]; then
  echo "no installer at $installer" >&2
  exit 3
fi

# The home the installer will use: VESK_INSTALLER_HOME when it is not blank
# (relative to the working directory, "." and ".." resolved by text), else
# the user's home.
home=$(printf '%s' "${VESK_INSTALLER_HOME:-}" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
if [ -n "$home" ]; then
  home=$(realpath -m -s -- "$home")
elif [ "${HOME:-}" = "/${HOME#/}" ]; then
  home=$HOME
else
  home=$(getent passwd "$(id -u)" | cut -d: -f6)
fi
result=$home/Library/Logs/VESK-KorvoVuvo-Installer.result.json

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
# The file is pretty-printed with sorted keys: "outcome" stands on a line
# of its own at the top level.
outcome=$(sed -n 's/^  "outcome": "\([a-z]*\)",\{0,1\}$/\1/p' "$result")
case "$outcome" in
  installed) echo "installed"; exit 0 ;;
  failed) echo "failed (see $result)"; exit 1 ;;
  cancelled) echo "cancelled"; exit 2 ;;
  *) echo "no result: the installer did not finish (${outcome:-unreadable})"; exit 3 ;;
esac
