#!/bin/sh
# Velmora gateway repair: stops a stuck local OpenClaw gateway, checks openclaw.json and puts
# back the gateway's last good copy when the file does not validate, then starts the gateway
# again on 127.0.0.1:18789 and says whether it listens there. Velmora opens it in a terminal
# window; it waits for Enter at the end.
#
# Test settings, not for users: VEL_REPAIR_PORT (the port in place of 18789), and in seconds
# VEL_REPAIR_LOCK_WAIT (for gateway.lock, 180) and VEL_REPAIR_START_WAIT (for the started
# gateway to listen, 60).
set -u

# Whatever this makes in the state folder (the folder itself, the lock, the log, the pid file,
# copies of openclaw.json) is the user's alone. The gateway is started with the user's own
# umask, as Velmora starts it.
user_umask="$(umask)"
umask 077

number_or() { case "${1:-}" in '' | *[!0-9]*) printf '%s' "$2" ;; *) printf '%s' "$1" ;; esac; }
port="$(number_or "${VEL_REPAIR_PORT:-}" 18789)"
lock_wait="$(number_or "${VEL_REPAIR_LOCK_WAIT:-}" 180)"
start_wait="$(number_or "${VEL_REPAIR_START_WAIT:-}" 60)"

home="${OPENCLAW_HOME:-${HOME:?HOME is not set}}"
case "$home" in "~"*) home="$HOME${home#\~}" ;; esac
state="${OPENCLAW_STATE_DIR:-}"
config="${OPENCLAW_CONFIG_PATH:-}"
case "$config" in "~"*) config="$HOME${config#\~}" ;; esac
case "$state" in "~"*) state="$HOME${state#\~}" ;; esac
if [ -z "$state" ]; then
  if [ -n "$config" ]; then state="$(dirname -- "$config")"; else state="$home/.openclaw"; fi
fi
[ -n "$config" ] || config="$state/openclaw.json"
PATH="$state/node/bin:$PATH"
export PATH

say() { printf '%s\n' "$*"; }
finish() {
  exec 9>&-  # gateway.lock: Velmora may go on while this window waits
  say ""
  say "$1"
  printf 'Press Enter to close this window. '
  read -r _ || true
  exit "${2:-0}"
}

have_cli() { command -v openclaw >/dev/null 2>&1; }
# Validates a configuration file with the gateway's own checker (it reads JSON5).
valid() { OPENCLAW_CONFIG_PATH="$1" openclaw config validate --json >/dev/null 2>&1; }

say "Velmora gateway repair"
say "Configuration: $config"

# The gateway process: a node process whose command line is the gateway's. Once it runs, the
# gateway retitles itself "openclaw-gateway" (its command line then reads just that); before,
# it reads "node …/openclaw gateway …". Any other process that took the pid over is left alone.
is_gateway() {
  [ "$(basename -- "$(readlink "/proc/$1/exe" 2>/dev/null)")" = node ] || return 1
  args="$(tr '\0' '\n' < "/proc/$1/cmdline" 2>/dev/null)" || return 1
  [ "$(printf '%s\n' "$args" | sed -n 1p)" = openclaw-gateway ] && return 0
  printf '%s\n' "$args" | grep -q '\(^\|/\)openclaw$' && printf '%s\n' "$args" | grep -qx gateway
}

# Field $2 of /proc/<pid $1>/stat, counted after the process's name (1: its state, 2: its
# parent); fails when there is no such process.
stat_field() {
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  printf '%s\n' "${stat##*)}" | cut -d ' ' -f "$(($2 + 1))"
}

# True while process $1 exists and has not ended (a zombie has ended).
running() { state_letter="$(stat_field "$1" 1)" && [ -n "$state_letter" ] && [ "$state_letter" != Z ]; }

# True when process $1 is process $2 or was started by it, directly or not.
descends_from() {
  p="$1"
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = "$2" ] && return 0
    p="$(stat_field "$p" 2)" || return 1
  done
  return 1
}

# A process that listens on TCP port $1 on any local address (IPv4 or IPv6): its pid; "?" when
# something listens that no process of this user's holds; nothing when nothing listens. Read
# from /proc: the port's listening sockets (state 0A), then who has one of them open.
port_holder() {
  hex="$(printf '%04X' "$1")"
  inodes="$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }')"
  [ -n "$inodes" ] || return 0
  set --
  for inode in $inodes; do
    [ $# -eq 0 ] || set -- "$@" -o
    set -- "$@" -lname "socket:\\[$inode\\]"
  done
  found="$(find /proc/[0-9]*/fd -maxdepth 1 \( "$@" \) -print 2>/dev/null | head -n 1)"
  found="${found#/proc/}"
  printf '%s\n' "${found%%/*}" | sed 's/^$/?/'
}

# " (process <pid>, <program>)" for a holder port_holder found, nothing for "?".
holder_text() {
  [ "$1" = "?" ] || printf ' (process %s, %s)' "$1" "$(readlink "/proc/$1/exe" 2>/dev/null || echo '?')"
}

# The state folder, made private when it is missing (see umask above).
mkdir -p -- "$state" 2>/dev/null || finish "Could not create the state folder $state; nothing was changed." 1

# 0. gateway.lock: Velmora holds it (flock) while it starts, stops or installs the gateway, and
#    so does this script until it has its answer, so that the two never work on the gateway at
#    the same time. The gateway started below does not inherit it.
lockfile="$state/gateway.lock"
if command -v flock >/dev/null 2>&1; then
  (: >>"$lockfile") 2>/dev/null || finish "Could not open $lockfile; nothing was changed." 1
  exec 9>>"$lockfile"
  if ! flock -n 9; then
    say "Waiting for Velmora to finish starting or stopping the gateway (up to $lock_wait s)..."
    if ! flock -w "$lock_wait" 9; then
      finish "Velmora is still starting or stopping the gateway ($lockfile stayed locked for $lock_wait s); nothing was changed. Run this again when it is done." 1
    fi
  fi
else
  say "flock (util-linux) was not found: going on without waiting for Velmora."
fi

# The temporary folder of the gateway and of the openclaw runs below, as Velmora gives it: the
# state folder's own tmp, private (see umask above) and this user's, never the shared one, where
# another account could have left plugins for a gateway that leaves out its bundled ones.
tmp="$state/tmp"
mkdir -p -- "$tmp" 2>/dev/null
if [ -L "$tmp" ] || [ ! -d "$tmp" ] || [ ! -O "$tmp" ] || ! chmod 700 -- "$tmp"; then
  finish "$tmp is not a private folder of this user's; nothing was changed. Remove it, then run this again." 1
fi
TMPDIR="$tmp"
export TMPDIR

# The start time of process $1 (field 22 of its stat, in clock ticks since boot), as Velmora
# reads it: with the pid it names one process, where a pid alone may name a later one.
start_time() { stat_field "$1" 20; }

# 1. Stop the gateway: its systemd user unit if there is one, then the process we started,
#    whose id is in gateway.pid (only when that id still names the gateway).
systemctl --user stop openclaw-gateway.service >/dev/null 2>&1 || true
pidfile="$state/gateway.pid"
if [ -f "$pidfile" ]; then
  # "<pid> <start time>", as Velmora and this script write it; files of older versions hold
  # the bare pid. A start time other than the process's: the pid names another process now.
  pid="$(tr -d '\r' < "$pidfile" | awk 'NR == 1 { print $1 }')"
  recorded_start="$(tr -d '\r' < "$pidfile" | awk 'NR == 1 { print $2 }')"
  case "$pid" in ''|*[!0-9]*) pid="" ;; esac
  if [ -n "$pid" ] && [ -n "$recorded_start" ] && [ "$(start_time "$pid")" != "$recorded_start" ]; then
    pid=""
  fi
  if [ -n "$pid" ] && [ "$pid" -gt 1 ] && is_gateway "$pid"; then
    say "Stopping the gateway (process $pid)..."
    kill -TERM "$pid" 2>/dev/null || true
    n=0
    while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 20 ]; do sleep 0.5; n=$((n + 1)); done
    is_gateway "$pid" && kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$pidfile"
fi

if ! have_cli; then
  finish "The openclaw command was not found; the gateway was stopped but could not be checked or started." 1
fi

# 2. Check the configuration; restore the last good copy when it does not validate.
if [ -f "$config" ] && ! valid "$config"; then
  say "openclaw.json does not validate:"
  OPENCLAW_CONFIG_PATH="$config" openclaw config validate 2>&1 | sed 's/^/  /'
  good="$config.last-good"
  if [ -f "$good" ] && valid "$good"; then
    kept="$config.broken-$(date +%Y%m%d-%H%M%S)"
    # Both copies hold the gateway's token: private from the start (umask above). The good
    # copy goes in through a temporary file and a rename, so the gateway never reads half a file.
    if cp -- "$config" "$kept" && tmp="$(mktemp -- "$config.restore.XXXXXX")" &&
      cat -- "$good" > "$tmp" && mv -f -- "$tmp" "$config"; then
      say "Restored the last good configuration (the broken file is kept as $kept)."
    else
      [ -n "${tmp:-}" ] && rm -f -- "$tmp"
      finish "Could not restore the last good configuration; fix openclaw.json by hand, then run this again." 1
    fi
  else
    finish "No valid last good copy to restore; fix openclaw.json by hand, then run this again." 1
  fi
else
  say "openclaw.json is valid (or absent)."
fi

# 3. Start the gateway again, detached from this window, as Velmora starts it; not beside
#    another program on the port, where it could not listen.
holder="$(port_holder "$port")"
if [ -n "$holder" ]; then
  finish "Port $port is taken by another program$(holder_text "$holder"); the gateway was not started. Stop that program, then run this again." 1
fi
say "Starting the gateway on 127.0.0.1:$port..."
(
  umask "$user_umask"
  OPENCLAW_NO_RESPAWN=1 exec setsid openclaw gateway --port "$port" --bind loopback
) >>"$state/gateway.log" 2>&1 </dev/null 9>&- &
started=$!
# Recorded as Velmora records its gateway, so that a stop by this record never ends a later
# process that got the same pid. (setsid does not fork here: the subshell leads no process
# group, so the gateway keeps its pid and start time.) A start that already ended leaves none.
started_at="$(start_time "$started")" && [ -n "$started_at" ] && printf '%s %s' "$started" "$started_at" > "$pidfile"

# Stops what was started (its own process group, made by setsid) and forgets its pid.
stop_started() {
  kill -TERM -- "-$started" 2>/dev/null || kill -TERM "$started" 2>/dev/null
  n=0
  while running "$started" && [ "$n" -lt 20 ]; do sleep 0.25; n=$((n + 1)); done
  kill -KILL -- "-$started" 2>/dev/null
  rm -f "$pidfile"
}

# 4. Finished only when the gateway started above, or a process it started, listens on the port.
n=0
while :; do
  holder="$(port_holder "$port")"
  if [ -n "$holder" ]; then
    if [ "$holder" != "?" ] && descends_from "$holder" "$started"; then
      # A stop in Velmora keeps it from connecting until the gateway is started again: this was
      # such a start (still under gateway.lock).
      rm -f -- "$state/gateway.off"
      finish "Repair finished: the gateway (process $started) listens on 127.0.0.1:$port. Velmora reconnects on its own; its log is $state/gateway.log."
    fi
    stop_started
    finish "Port $port was taken by another program$(holder_text "$holder") while the gateway started; the gateway was stopped. Stop that program, then run this again." 1
  fi
  if ! running "$started"; then
    rm -f "$pidfile"
    say "It ended; the end of its log ($state/gateway.log):"
    tail -n 10 "$state/gateway.log" | sed 's/^/  /'
    finish "The gateway ended without listening on 127.0.0.1:$port." 1
  fi
  if [ "$n" -ge $((start_wait * 4)) ]; then
    stop_started
    finish "The gateway did not listen on 127.0.0.1:$port within $start_wait s; it was stopped. Its log is $state/gateway.log." 1
  fi
  sleep 0.25
  n=$((n + 1))
done
