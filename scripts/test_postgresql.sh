# Sourced by test.sh: starts a throwaway PostgreSQL cluster for the store's
# tests and exports its address as TESSALY_TEST_POSTGRESQL; stopped on exit.
# The server refuses to run as root, so under root it runs as the postgres user,
# in a folder that user owns outside any 0700 home, on a free loopback port.
start_test_postgresql() {
  local bin=/usr/lib/postgresql/15/bin
  if [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL 15 is not installed (bash scripts/setup.sh installs it); the postgresql store tests cannot run" >&2
    return 1
  fi
  TESSALY_PG_DIR=$(mktemp -d /tmp/tessaly-test-pg.XXXXXX)
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$TESSALY_PG_DIR"
    as=(runuser -u postgres --)
  fi
  chmod 700 "$TESSALY_PG_DIR"
  local port
  port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
  [ "$port" = 5432 ] && port=54329
  # Trust on loopback only: a throwaway cluster with no password anywhere.
  "${as[@]}" "$bin/initdb" -D "$TESSALY_PG_DIR/data" -U postgres -E UTF8 --auth=trust >"$TESSALY_PG_DIR/initdb.log" 2>&1 ||
    { cat "$TESSALY_PG_DIR/initdb.log" >&2; return 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$TESSALY_PG_DIR/data" -l "$TESSALY_PG_DIR/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $TESSALY_PG_DIR -c max_connections=200" start >/dev/null ||
    { cat "$TESSALY_PG_DIR/server.log" >&2; return 1; }
  TESSALY_PG_STOP=("${as[@]}" "$bin/pg_ctl" -D "$TESSALY_PG_DIR/data" -m fast -w stop)
  trap stop_test_postgresql EXIT
  export TESSALY_TEST_POSTGRESQL="postgresql://postgres@127.0.0.1:$port/postgres"
  echo "PostgreSQL test cluster on 127.0.0.1:$port"
}

stop_test_postgresql() {
  if [ -n "${TESSALY_PG_DIR:-}" ]; then
    "${TESSALY_PG_STOP[@]}" >/dev/null 2>&1 || true
    rm -rf "$TESSALY_PG_DIR"
  fi
}
