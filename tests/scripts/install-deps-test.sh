#!/usr/bin/env bash
# Runs scripts/install-deps.sh against a list with one missing package. Stand-ins for id,
# dpkg-query, apt-get and sudo make up PATH with the few tools the installer uses, so nothing is
# installed for real and no root is needed; the service policy file lives in a throwaway folder.
# Usage: install-deps-test.sh SOURCE_DIR
set -euo pipefail
installer=$1/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/installed"
export KWIB_TEST_WORK=$work

# The user is root unless KWIB_TEST_UID says otherwise.
cat >"$work/bin/id" <<'STAND_IN'
#!/bin/sh
echo "${KWIB_TEST_UID:-0}"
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
# A sudo that lets the user in unless KWIB_TEST_SUDO_REFUSES is set; kept apart, so that a run
# can have no sudo at all.
mkdir -p "$work/sudo"
cat >"$work/sudo/sudo" <<'STAND_IN'
#!/bin/sh
[ -n "${KWIB_TEST_SUDO_REFUSES:-}" ] && echo "user is not in the sudoers file" >&2 && exit 1
[ "$1" = -v ] && exit 0
echo "sudo $*" >>"$KWIB_TEST_WORK/sudo.log"
exec "$@"
STAND_IN
chmod +x "$work/bin/"* "$work/sudo/sudo"
# Besides the stand-ins, only the tools the installer and the stand-ins use: no sudo of this
# machine's.
for tool in bash cat grep dirname tee chmod rm touch; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
echo kwib-probe-package >"$work/list.txt"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# run: runs the installer with the stand-ins (and the folders of $extra_path) as its only
# tools, leaving its exit status in $status, its calls in $calls and what it said in $said.
extra_path=
run() {
  rm -f "$work/apt.log" "$work/sudo.log" "$work/installed/"*
  status=0
  PATH=$extra_path$work/bin KWIB_POLICY_RC_D=$work/policy-rc.d "$installer" "$work/list.txt" \
    >"$work/out.txt" 2>&1 || status=$?
  calls=$(cat "$work/apt.log" 2>/dev/null || true)
  said=$(cat "$work/out.txt")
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
PATH=$work/bin KWIB_POLICY_RC_D=$work/policy-rc.d "$installer" "$work/list.txt" || status=$?
[[ $status == 0 && ! -e $work/apt.log ]] || fail "with nothing missing: status $status, calls $(cat "$work/apt.log" 2>/dev/null)"

# Another user, who may use sudo: the installation goes through sudo.
extra_path=$work/sudo: KWIB_TEST_UID=1000 run
[[ $status == 0 ]] || fail "through sudo, the installer exits $status: $said"
[[ $(cat "$work/sudo.log" 2>/dev/null) == *"sudo apt-get install"*"kwib-probe-package"* ]] ||
  fail "the installation did not go through sudo: $(cat "$work/sudo.log" 2>/dev/null)"

# Another user without sudo, or one that sudo refuses: nothing is tried, and the one command to
# run as root is said plainly.
for case in "no sudo" "sudo refuses"; do
  if [[ $case == "no sudo" ]]; then
    extra_path= KWIB_TEST_UID=1000 run
  else
    extra_path=$work/sudo: KWIB_TEST_UID=1000 KWIB_TEST_SUDO_REFUSES=1 run
  fi
  [[ $status == 1 ]] || fail "$case: the installer exits $status instead of 1"
  [[ -z $calls && ! -e $work/policy-rc.d ]] || fail "$case: something was tried: $calls"
  [[ $said != *"Installing"* ]] || fail "$case: it says it is installing: $said"
  [[ $said == *$'\n  apt-get install --no-install-recommends kwib-probe-package\n'* || \
     $said == *$'\n  apt-get install --no-install-recommends kwib-probe-package' ]] ||
    fail "$case: the command to run as root is not said: $said"
  [[ $said == *"as root"* ]] || fail "$case: it does not say the command is for root: $said"
done

[[ $failures == 0 ]] && echo "install-deps: all cases passed"
exit $((failures > 0))
