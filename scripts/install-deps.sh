#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt (or of the lists given as arguments)
# that are missing, as root or through sudo. Nothing happens when everything is there already.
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

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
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
