#!/usr/bin/env bash
# Runs scripts/install-deps.sh against a list with one missing package. Stand-ins for id,
# dpkg-query and apt-get come first on PATH, so nothing is installed for real and no root is
# needed; the service policy file lives in a throwaway folder.
# Usage: install-deps-test.sh SOURCE_DIR
set -euo pipefail
installer=$1/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/installed"
export KWIB_TEST_WORK=$work

cat >"$work/bin/id" <<'STAND_IN'
#!/bin/sh
echo 0
STAND_IN
cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/sh
# dpkg-query -W -f=... PACKAGE
for last; do :; done
[ -e "$KWIB_TEST_WORK/installed/$last" ] && echo 'install ok installed' && exit 0
exit 1
STAND_IN
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/sh
# Records each call and whether the policy file was in place while it ran.
if [ -e "$KWIB_POLICY_RC_D" ]; then policy=present; else policy=absent; fi
echo "$* policy=$policy" >>"$KWIB_TEST_WORK/apt.log"
[ "$1" = install ] || exit 0
[ -n "${KWIB_TEST_APT_STATUS:-}" ] && exit "$KWIB_TEST_APT_STATUS"
for last; do :; done
touch "$KWIB_TEST_WORK/installed/$last"
STAND_IN
chmod +x "$work/bin/"*
echo kwib-probe-package >"$work/list.txt"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# run NAME: runs the installer, leaving its exit status in $status and its calls in $calls.
run() {
  rm -f "$work/apt.log" "$work/installed/"*
  status=0
  PATH=$work/bin:$PATH KWIB_POLICY_RC_D=$work/policy-rc.d "$installer" "$work/list.txt" \
    >"$work/out.txt" 2>&1 || status=$?
  calls=$(cat "$work/apt.log" 2>/dev/null || true)
}

# A machine that has a policy file already (any image built from a container base).
printf '#!/bin/sh\nexit 0\n' >"$work/policy-rc.d"
run
[[ $status == 0 ]] || fail "with a policy file present, the installer exits $status: $(cat "$work/out.txt")"
[[ $calls == *"install"*"kwib-probe-package policy=present"* ]] || fail "nothing installed: $calls"
[[ $(cat "$work/policy-rc.d") == $'#!/bin/sh\nexit 0' ]] || fail "the existing policy file was changed"

# A machine without one: it is made for the installation and removed afterwards.
rm "$work/policy-rc.d"
run
[[ $status == 0 ]] || fail "without a policy file, the installer exits $status: $(cat "$work/out.txt")"
if [[ ! -d /run/systemd/system ]]; then
  [[ $calls == *"kwib-probe-package policy=present"* ]] || fail "no policy during the installation: $calls"
fi
[[ ! -e $work/policy-rc.d ]] || fail "the policy file made for the installation was left behind"

# An installation that fails is a failure, with apt-get's own status; the policy goes all the same.
KWIB_TEST_APT_STATUS=100 run
[[ $status == 100 ]] || fail "a failed installation exits $status instead of 100"
[[ ! -e $work/policy-rc.d ]] || fail "the policy file was left behind after a failed installation"

# Nothing missing: nothing is called.
touch "$work/installed/kwib-probe-package"
rm -f "$work/apt.log"
status=0
PATH=$work/bin:$PATH KWIB_POLICY_RC_D=$work/policy-rc.d "$installer" "$work/list.txt" || status=$?
[[ $status == 0 && ! -e $work/apt.log ]] || fail "with nothing missing: status $status, calls $(cat "$work/apt.log" 2>/dev/null)"

[[ $failures == 0 ]] && echo "install-deps: all cases passed"
exit $((failures > 0))
