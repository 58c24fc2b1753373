#!/usr/bin/env bash
# in_private_net.sh <root|user> <command> [<argument>...]
#
# Runs one test command in namespaces of its own, so tests that need a fixed port
# (the DevTools port 9333, the adb forward on 9222) run side by side:
# - a network namespace with only a loopback: every port is the command's own;
# - a process namespace with its own /proc: every process the command leaves behind
#   ends with it, and a search of /proc sees only the test's own processes;
# - its own /tmp/.X11-unix: the X servers a test starts pick free display numbers
#   among its own (their abstract sockets are per network namespace already), and
#   no test can reach or unlink another's socket file; the X servers' compiled
#   keymaps (/var/lib/xkb/server-<display>.xkm) are their own too, as servers of
#   different tests may share a display number.
# "root" needs root; "user" makes an unprivileged user namespace first and runs the
# command under the caller's own user and group ids inside it.
# CMake probes both once at configure time (cmake/QivTesting.cmake).
set -euo pipefail
mode=$1
shift
case "$mode" in
  root) namespaces=(unshare --net --pid --mount-proc --kill-child) ;;
  user) namespaces=(unshare --map-root-user --net --pid --mount-proc --kill-child) ;;
  *) echo "in_private_net.sh: unknown mode '$mode'" >&2; exit 2 ;;
esac
# The inner shell is the namespace's first process: it stays and waits, so it reaps
# the processes left to it, and when it ends the kernel ends all the others.
# (`exit $?` keeps bash from replacing itself with the command.)
inner='
set -e
uid=$1 gid=$2
shift 2
ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 qiv-test-x11 /tmp/.X11-unix
if [ -d /var/lib/xkb ]; then mount -t tmpfs qiv-test-xkb /var/lib/xkb; fi
set +e
if [ "$uid" != 0 ]; then
  unshare --map-user="$uid" --map-group="$gid" -- "$@"
else
  "$@"
fi
exit $?'
exec "${namespaces[@]}" bash -c "$inner" in_private_net "$(id -u)" "$(id -g)" "$@"
