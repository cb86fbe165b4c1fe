#!/bin/sh
# Velmora gateway repair: stops a stuck local OpenClaw gateway, checks openclaw.json and puts
# back the gateway's last good copy when the file does not validate, then starts the gateway
# again on 127.0.0.1:18789. Velmora opens it in a terminal window; it waits for Enter at the end.
set -u

port=18789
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

# 1. Stop the gateway: its systemd user unit if there is one, then the process we started,
#    whose id is in gateway.pid (only when that id still names the gateway).
systemctl --user stop openclaw-gateway.service >/dev/null 2>&1 || true
pidfile="$state/gateway.pid"
if [ -f "$pidfile" ]; then
  # Velmora writes "<pid> <start time>"; older files and this script hold the bare pid.
  pid="$(tr -d '\r' < "$pidfile" | awk 'NR == 1 { print $1 }')"
  case "$pid" in ''|*[!0-9]*) pid="" ;; esac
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
    # Both copies hold the gateway's token: private from the start. The good copy goes in
    # through a temporary file and a rename, so the gateway never reads half a file.
    if (umask 077 && cp -- "$config" "$kept") && tmp="$(mktemp -- "$config.restore.XXXXXX")" &&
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

# 3. Start the gateway again, detached from this window, as Velmora starts it.
mkdir -p "$state"
say "Starting the gateway on 127.0.0.1:$port..."
OPENCLAW_NO_RESPAWN=1 setsid openclaw gateway --port "$port" --bind loopback \
  >>"$state/gateway.log" 2>&1 </dev/null &
echo $! > "$pidfile"
finish "Repair finished. Velmora reconnects on its own; its log is $state/gateway.log."
