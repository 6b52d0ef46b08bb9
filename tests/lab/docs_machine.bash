# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced before each block of docs/lab.md that LabDocs runs: this machine has no systemd, so
# systemctl and journalctl stand in for the two services the set-up uses. The test's server
# is in LABDOCS_PGDATA; the stations' unit file is LABDOCS_UNIT.

systemctl() {
  case "$*" in
    "restart postgresql")
      sudo -u postgres "$LABDOCS_PGCTL" -D "$LABDOCS_PGDATA" -l "$LABDOCS_PGLOG" -w -t 60 -s \
        -m fast restart
      ;;
    "reload postgresql")
      sudo -u postgres "$LABDOCS_PGCTL" -D "$LABDOCS_PGDATA" -s reload
      sleep 1 # a reload is a signal; the server reads its files a moment later
      ;;
    "--user enable --now turnstile-sync.service") labdocs_start_unit ;;
    *)
      echo "systemctl $*: not a command the set-up uses" >&2
      return 1
      ;;
  esac
}

journalctl() {
  if [ "$*" != "--user -u turnstile-sync" ]; then
    echo "journalctl $*: not a command the set-up uses" >&2
    return 1
  fi
  cat "$HOME/.turnstile-sync.journal" 2>/dev/null || true
}

# Starts the unit as systemd would: Environment= lines, then the EnvironmentFile= (read as
# KEY=VALUE lines), %h for the home folder, ${NAME} in ExecStart as one word each, UMask=.
labdocs_start_unit() {
  local line key file exec="" umask=0022 word
  local -A env=()
  local -a files=() args=()
  while IFS= read -r line; do
    line=${line//%h/$HOME}
    case $line in
      Environment=*)
        line=${line#Environment=}
        env[${line%%=*}]=${line#*=}
        ;;
      EnvironmentFile=*) files+=("${line#EnvironmentFile=}") ;;
      ExecStart=*) exec=${line#ExecStart=} ;;
      UMask=*) umask=${line#UMask=} ;;
    esac
  done <"$LABDOCS_UNIT"
  for file in "${files[@]}"; do
    if [[ $file == -* ]]; then
      file=${file#-}
      [ -e "$file" ] || continue
    fi
    while IFS= read -r line || [ -n "$line" ]; do
      [[ -z $line || $line == \#* ]] && continue
      env[${line%%=*}]=${line#*=}
    done <"$file"
  done
  set -f
  for word in $exec; do
    if [[ $word =~ ^\$\{([A-Za-z_][A-Za-z0-9_]*)\}$ ]]; then word=${env[${BASH_REMATCH[1]}]-}; fi
    args+=("$word")
  done
  set +f
  (
    for key in "${!env[@]}"; do export "$key=${env[$key]}"; done
    umask "$umask"
    exec setsid "${args[@]}" </dev/null >>"$HOME/.turnstile-sync.journal" 2>&1
  ) &
  local pid=$!
  echo $pid >"$HOME/.turnstile-sync.pid"
  # The terminal's hangup at the end of this shell must not reach it before it has a session
  # of its own.
  while [ -e /proc/$pid ] && [ "$(cut -d' ' -f6 /proc/$pid/stat)" = "$(cut -d' ' -f6 /proc/$$/stat)" ]; do
    sleep 0.01
  done
}
