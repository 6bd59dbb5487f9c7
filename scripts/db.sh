#!/usr/bin/env bash
# Private MariaDB server for running and testing Mercalo.
# Data lives under $MERCALO_DATA (default: .mercalo/ in the checkout); the
# server is initialised on first use and reused afterwards.
#   scripts/db.sh start     start (initialising on first use); idempotent
#   scripts/db.sh stop      stop the server
#   scripts/db.sh env       print shell exports for host, port, user, password
#   scripts/db.sh create DB create database DB from resources/schema (if missing)
#   scripts/db.sh sql       open a client on the server
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/db-common.sh
. "$ROOT/scripts/db-common.sh"
DATA=${MERCALO_DATA:-$ROOT/.mercalo}
DB_DIR=$DATA/mariadb
PORTFILE=$DATA/port
SOCK=$DB_DIR/mysqld.sock
PIDFILE=$DB_DIR/mysqld.pid
PWFILE=$DATA/db-password
LOG=$DATA/mariadb.log
DB_USER=mercalo

client() { "$(find_bin mariadb mysql)" --default-character-set=utf8mb4 --protocol=socket -S "$SOCK" -uroot "$@"; }

running() { [ -S "$SOCK" ] && client -e 'SELECT 1' >/dev/null 2>&1; }

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The port this checkout's server uses: remembered in $PORTFILE so that
# settings written for it stay valid; another checkout (or any program)
# holding it makes us pick the next free one.
port() {
  if [ -s "$PORTFILE" ]; then cat "$PORTFILE"; return; fi
  echo "${MERCALO_DB_PORT:-3399}"
}

choose_port() {
  local p; p=$(port)
  local first=$p
  while port_taken "$p"; do
    p=$((p + 1))
    [ "$p" -gt $((first + 200)) ] && { echo "no free port from $first on" >&2; exit 1; }
  done
  mkdir -p "$DATA"
  echo "$p" > "$PORTFILE"
}

start() {
  mkdir -p "$DATA"
  # Test processes that find the server dead start it again at the same moment:
  # one starts it, the others then find it running.
  exec 9>"$DATA/start.lock"
  flock 9
  if running; then return 0; fi
  local userarg=()
  [ "$(id -u)" -eq 0 ] && userarg=(--user=root)
  if [ ! -d "$DB_DIR/mysql" ]; then
    mkdir -p "$DB_DIR"
    "$(find_bin mariadb-install-db mysql_install_db)" --no-defaults --datadir="$DB_DIR" \
      --auth-root-authentication-method=socket "${userarg[@]}" >"$LOG" 2>&1 \
      || { echo "could not initialise the database folder; see $LOG" >&2; exit 1; }
  fi
  # Stale files from a server that died without cleaning up.
  rm -f "$SOCK" "$PIDFILE"
  choose_port
  local PORT; PORT=$(port)
  echo "MariaDB for this checkout on 127.0.0.1:$PORT" >&2
  # Tables share the system tablespace: creating and dropping a database then
  # touches no files, which is what the test suite does for every test.
  "$(find_bin mariadbd mysqld)" --no-defaults --datadir="$DB_DIR" --socket="$SOCK" \
    --pid-file="$PIDFILE" --port="$PORT" --bind-address=127.0.0.1 "${userarg[@]}" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=512M --innodb-flush-log-at-trx-commit=2 --innodb-file-per-table=0 \
    --skip-log-bin --max-connections=500 --log-error="$LOG" >/dev/null 2>&1 9>&- &
  for _ in $(seq 1 120); do
    running && break
    sleep 0.25
  done
  running || { echo "MariaDB did not start; see $LOG" >&2; exit 1; }
  if [ ! -s "$PWFILE" ]; then
    (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$PWFILE")
  fi
  local pw; pw=$(cat "$PWFILE")
  user_sql "$DB_USER" "$pw" | client
}

stop() {
  if running; then client -e 'SHUTDOWN' || true; fi
  for _ in $(seq 1 80); do [ -e "$PIDFILE" ] || break; sleep 0.25; done
}

create() {
  local db=$1
  if client -N -e "SHOW DATABASES LIKE '$db'" | grep -qx "$db"; then return 0; fi
  client -e "CREATE DATABASE \`$db\` CHARACTER SET utf8mb4"
  client "$db" < "$ROOT/resources/schema/schema.sql"
  client "$db" < "$ROOT/resources/schema/reference.sql"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env)
    echo "export MERCALO_DB_HOST=127.0.0.1"
    echo "export MERCALO_DB_PORT=$(port)"
    echo "export MERCALO_DB_USER=$DB_USER"
    echo "export MERCALO_DB_PASSWORD=$(cat "$PWFILE")"
    ;;
  create) [ -n "${2:-}" ] || { echo "usage: $0 create DB" >&2; exit 2; }
          [[ "$2" =~ ^[A-Za-z0-9_]+$ ]] || { echo "bad database name" >&2; exit 2; }
          create "$2" ;;
  sql) shift; client "$@" ;;
  *) echo "usage: $0 start|stop|env|create DB|sql" >&2; exit 2 ;;
esac
