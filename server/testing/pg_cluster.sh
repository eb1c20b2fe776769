#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster for the server tests.
#   pg_cluster.sh start <state-dir>   initdb in a fresh temp dir, start on a free loopback port,
#                                     write the connection URL to <state-dir>/url
#   pg_cluster.sh stop <state-dir>    stop the cluster and remove its files
# PostgreSQL refuses to run as root, so as root the cluster runs as the postgres user.
set -euo pipefail
cmd="${1:?start|stop}"
state="${2:?state dir}"
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
[[ -x "$bin/initdb" ]] || { echo "pg_cluster: PostgreSQL server binaries not found" >&2; exit 1; }

as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  if [[ -f "$state/datadir" ]]; then
    local dir
    dir="$(cat "$state/datadir")"
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
  fi
  rm -f "$state/datadir" "$state/url"
}

case "$cmd" in
  start)
    mkdir -p "$state"
    stop
    dir="$(mktemp -d /tmp/korvalen-pg.XXXXXX)"
    chmod 755 "$dir"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
    echo "$dir" >"$state/datadir"
    as_pg "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
      || as_pg "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1
    for _ in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 30000))
      if as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
          -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200" start >/dev/null; then
        echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$state/url"
        exit 0
      fi
    done
    cat "$dir/server.log" >&2 || true
    echo "pg_cluster: could not start PostgreSQL" >&2
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: pg_cluster.sh start|stop <state-dir>" >&2; exit 2 ;;
esac
