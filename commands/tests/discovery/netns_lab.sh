#!/usr/bin/env bash
# A two-namespace mDNS lab for the discovery suites. Multicast DNS never leaves it: namespace A
# and namespace B are joined by one veth pair and nothing else, and every avahi-daemon runs in
# its own namespace on its own private D-Bus system bus, with its pid file and socket on a tmpfs
# of a private mount namespace.
#
#   netns_lab.sh up DIR [a-daemon|a-daemon-v6] [b-daemon] [c-bus]
#                                               namespaces, veth, a bus in each; the parts named:
#                                               a daemon in A (a-daemon-v6: announcing over IPv6
#                                               only) or B, a second bus in B with no daemon
#   netns_lab.sh publish DIR ARGS...            avahi-publish -s ARGS in A, in the background,
#                                               once the daemon has established the service
#   netns_lab.sh down DIR                       every process in both namespaces killed, both deleted
#
# `up` writes DIR/lab.env (NS_A, NS_B, ADDR_A, ADDR_B, BUS_A, BUS_B, BUS_C) for the test to read.
# Namespaces are named velmdns-<owner>-<pid of up>-a/-b, the owner being the process that the lab
# lives for (VEL_LAB_OWNER, else the caller); `up` first removes the namespaces of owners that are
# gone, so a crashed test leaves nothing behind for long. The avahi binaries come from the
# dev cache (VEL_DEV_CACHE) where scripts/setup unpacks them.
set -euo pipefail

cmd=${1:?command}
dir=${2:?lab folder}
dir=$(cd "$dir" && pwd)
cache=${VEL_DEV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-dev}
avahi_daemon="$cache/avahi/usr/sbin/avahi-daemon"
avahi_publish="$cache/avahi/usr/bin/avahi-publish"

log() { echo "netns_lab: $*" >&2; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= end)); then return 1; fi
    sleep 0.1
  done
}

kill_namespace() {
  local ns=$1
  ip netns list | grep -qw "^$ns" || return 0
  local pids
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 1 50); do
      pids=$(ip netns pids "$ns" 2>/dev/null || true)
      [ -z "$pids" ] && break
      sleep 0.1
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  fi
  ip netns del "$ns" 2>/dev/null || true
}

sweep_stale() {
  local ns owner
  for ns in $(ip netns list | awk '{print $1}' | grep '^velmdns-' || true); do
    owner=${ns#velmdns-}
    owner=${owner%%-*}
    if ! kill -0 "$owner" 2>/dev/null; then
      log "removing stale namespace $ns"
      kill_namespace "$ns"
    fi
  done
}

# Starts a private system bus in namespace $1 listening on the path socket $2.
start_bus() {
  local ns=$1 socket=$2 name=$3
  cat >"$dir/$name-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  ip netns exec "$ns" setsid dbus-daemon --config-file="$dir/$name-bus.conf" --nofork --nopidfile \
    >"$dir/$name-bus.log" 2>&1 </dev/null &
  wait_for 30 test -S "$socket" || { log "bus $name did not come up"; return 1; }
  wait_for 30 env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$socket" dbus-send --system --print-reply \
    --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames || { log "bus $name does not answer"; return 1; }
}

# Starts avahi-daemon in namespace $1 on interface $2 with bus socket $3; IPv4 on unless $5 is "no".
start_daemon() {
  local ns=$1 ifname=$2 socket=$3 name=$4 ipv4=${5:-yes}
  cat >"$dir/$name-avahi.conf" <<EOF
[server]
host-name=$name-$$
use-ipv4=$ipv4
use-ipv6=yes
allow-interfaces=$ifname
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=yes
publish-a-on-ipv6=no

[reflector]
enable-reflector=no

[rlimits]
EOF
  # The daemon looks up its user "avahi" even when it keeps root. That user exists only in the
  # daemon's own mount namespace: copies of passwd and group with it are bound over /etc there.
  cp /etc/passwd "$dir/$name-passwd"
  cp /etc/group "$dir/$name-group"
  grep -q '^avahi:' "$dir/$name-passwd" || echo 'avahi:x:0:0:avahi lab:/nonexistent:/usr/sbin/nologin' >>"$dir/$name-passwd"
  grep -q '^avahi:' "$dir/$name-group" || echo 'avahi:x:0:' >>"$dir/$name-group"
  mkdir -p /run/avahi-daemon  # the mount point; each daemon sees its own tmpfs there
  ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$socket" setsid unshare -m sh -c \
    'mount -t tmpfs tmpfs /run/avahi-daemon && mount --bind "$2" /etc/passwd && mount --bind "$3" /etc/group &&
     exec "$0" -f "$1" --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
    "$avahi_daemon" "$dir/$name-avahi.conf" "$dir/$name-passwd" "$dir/$name-group" \
    >"$dir/$name-avahi.log" 2>&1 </dev/null &
  # Running: org.freedesktop.Avahi answers GetState with 2 (AVAHI_SERVER_RUNNING).
  wait_for 60 sh -c "DBUS_SYSTEM_BUS_ADDRESS='unix:path=$socket' dbus-send --system --print-reply \
    --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState | grep -q 'int32 2'" ||
    { log "avahi-daemon $name did not reach the running state"; cat "$dir/$name-avahi.log" >&2; return 1; }
}

case "$cmd" in
up)
  shift 2
  [ -x "$avahi_daemon" ] && [ -x "$avahi_publish" ] || { log "avahi binaries missing under $cache/avahi: run scripts/setup"; exit 1; }
  sweep_stale
  owner=${VEL_LAB_OWNER:-$PPID}
  id=$$
  ns_a="velmdns-$owner-$id-a" ns_b="velmdns-$owner-$id-b"
  # A /24 of 10.231.0.0/16 picked by the pid, so that parallel labs differ (they are in
  # separate namespaces anyway).
  net="10.231.$((id % 250 + 1))"
  # Written first, so that `down` finds whatever a failed `up` left.
  cat >"$dir/lab.env" <<EOF
NS_A=$ns_a
NS_B=$ns_b
IF_A=vma$id
IF_B=vmb$id
ADDR_A=$net.1
ADDR_B=$net.2
BUS_A=unix:path=$dir/bus-a
BUS_B=unix:path=$dir/bus-b
BUS_C=unix:path=$dir/bus-c
EOF
  ip netns add "$ns_a"
  ip netns add "$ns_b"
  ip link add "vma$id" type veth peer name "vmb$id"
  ip link set "vma$id" netns "$ns_a"
  ip link set "vmb$id" netns "$ns_b"
  ip -n "$ns_a" link set lo up
  ip -n "$ns_b" link set lo up
  ip -n "$ns_a" addr add "$net.1/24" dev "vma$id"
  ip -n "$ns_b" addr add "$net.2/24" dev "vmb$id"
  ip -n "$ns_a" link set "vma$id" up
  ip -n "$ns_b" link set "vmb$id" up
  start_bus "$ns_a" "$dir/bus-a" a
  start_bus "$ns_b" "$dir/bus-b" b
  for what in "$@"; do
    case "$what" in
    a-daemon) start_daemon "$ns_a" "vma$id" "$dir/bus-a" a ;;
    a-daemon-v6) start_daemon "$ns_a" "vma$id" "$dir/bus-a" a no ;;
    b-daemon) start_daemon "$ns_b" "vmb$id" "$dir/bus-b" b ;;
    c-bus) start_bus "$ns_b" "$dir/bus-c" c ;;
    *) log "unknown part $what"; exit 2 ;;
    esac
  done
  ;;
publish)
  shift 2
  # shellcheck disable=SC1091
  . "$dir/lab.env"
  out=$(mktemp "$dir/publish-XXXXXX.log")
  ip netns exec "$NS_A" env DBUS_SYSTEM_BUS_ADDRESS="$BUS_A" setsid "$avahi_publish" -s "$@" \
    >"$out" 2>&1 </dev/null &
  wait_for 60 grep -q "Established under name" "$out" ||
    { log "avahi-publish did not establish its service"; cat "$out" >&2; exit 1; }
  ;;
down)
  if [ -f "$dir/lab.env" ]; then
    # shellcheck disable=SC1091
    . "$dir/lab.env"
    kill_namespace "$NS_A"
    kill_namespace "$NS_B"
  fi
  ;;
*)
  log "unknown command $cmd"
  exit 2
  ;;
esac
