#!/usr/bin/env bash
# Installs the Debian packages of the lists given as arguments (scripts/packages.txt when none is
# given) that are missing, as root or through sudo. Nothing happens when everything is there
# already. Without root or a usable sudo it prints the one command to run as root, and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
while read -r package; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done < <(cat "${@:-$here/packages.txt}")

[[ ${#missing[@]} -eq 0 ]] && exit 0

# Said before anything is tried, so that a user who cannot install sees what to do instead of an
# installation that starts and fails.
cannot_install() {
  {
    echo "Some Debian packages this needs are missing: ${missing[*]}"
    echo "Run this command as root, then start the script again:"
    echo "  apt-get install --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
}
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  # sudo asks for the password here if it needs one; a user it refuses gets the command instead.
  sudo -v || cannot_install
  as_root=(sudo)
else
  cannot_install
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The tests start their own mail servers; the packages must not start system-wide ones (and on a
# machine without systemd a service start can fail and leave a package half-configured).
# KWIB_POLICY_RC_D points the tests of this script at a throwaway file.
policy=${KWIB_POLICY_RC_D:-/usr/sbin/policy-rc.d}
made_policy=no
if [[ ! -e $policy && ! -d /run/systemd/system ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  made_policy=yes
fi
# The script's own status stays what it was: a policy file that was there already (or none
# made) must not turn a finished installation into a failure.
cleanup() {
  local status=$?
  if [[ $made_policy == yes ]]; then
    "${as_root[@]}" rm -f "$policy" || true
  fi
  return "$status"
}
trap cleanup EXIT
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
