#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback, for trying Mercalo on a
# cluster on one machine and for the cluster tests. Not a deployment: see
# docs/galera.md for three real machines.
# Data lives under $MERCALO_GALERA_DIR (default: $MERCALO_DATA/galera, i.e.
# .mercalo/galera in the checkout); each node has its own folder and ports.
#   scripts/galera.sh start        bootstrap node 1, join 2 and 3, wait until all are synced; idempotent
#   scripts/galera.sh stop         stop every node (a clean shutdown)
#   scripts/galera.sh status       one line per node: port, state
#   scripts/galera.sh env          shell exports: the three ports, user, password
#   scripts/galera.sh kill N       SIGKILL node N (a node that dies without warning)
#   scripts/galera.sh start-node N start (or rejoin) node N and wait until it is synced
#   scripts/galera.sh create DB    create database DB from resources/schema (if missing)
#   scripts/galera.sh sql N ...    a client on node N
#   scripts/galera.sh destroy      stop and remove the cluster's folders
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/db-common.sh
. "$ROOT/scripts/db-common.sh"
DATA=${MERCALO_DATA:-$ROOT/.mercalo}
GDIR=${MERCALO_GALERA_DIR:-$DATA/galera}
PROVIDER=${MERCALO_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}
PORTFILE=$GDIR/base-port
PWFILE=$GDIR/db-password
DB_USER=mercalo
NODES=(1 2 3)
# Each node takes four ports from its base: SQL, group communication, IST, SST.
STRIDE=10

# As root the nodes run as mysql: the rsync daemon that receives a state
# transfer drops root for "nobody" and could then write nothing.
run_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un; return; fi
  if id mysql >/dev/null 2>&1 && runuser -u mysql -- test -x "$GDIR"; then echo mysql; return; fi
  echo "the mysql user cannot reach $GDIR; set MERCALO_GALERA_DIR to a folder it can reach" >&2
  exit 1
}

node_dir() { echo "$GDIR/node$1"; }
sock() { echo "$(node_dir "$1")/mysqld.sock"; }
pidfile() { echo "$(node_dir "$1")/mysqld.pid"; }
base() { cat "$PORTFILE"; }
sql_port() { echo $(( $(base) + ($1 - 1) * STRIDE )); }
gcomm_port() { echo $(( $(sql_port "$1") + 1 )); }
sst_port() { echo $(( $(sql_port "$1") + 3 )); }

client() {
  local n=$1; shift
  "$(find_bin mariadb mysql)" --no-defaults --default-character-set=utf8mb4 --protocol=socket \
    -S "$(sock "$n")" -uroot "$@"
}

answers() { [ -S "$(sock "$1")" ] && client "$1" -e 'SELECT 1' >/dev/null 2>&1; }

# "ON Synced" when the node takes part in the cluster.
state() {
  client "$1" -N -e "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME DESC SEPARATOR ' ')
    FROM information_schema.GLOBAL_STATUS
    WHERE VARIABLE_NAME IN ('wsrep_ready','wsrep_local_state_comment')" 2>/dev/null || true
}

synced() { [ "$(state "$1")" = "ON Synced" ]; }

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A base from which all twelve ports are free, remembered so that settings
# written for the cluster stay valid across restarts.
choose_base() {
  [ -s "$PORTFILE" ] && return 0
  local b=${MERCALO_GALERA_PORT:-3500}
  while :; do
    local free=1
    for n in "${NODES[@]}"; do
      for off in 0 1 2 3; do
        port_taken $(( b + (n - 1) * STRIDE + off )) && { free=0; break 2; }
      done
    done
    [ $free -eq 1 ] && break
    b=$(( b + 40 ))
    [ $b -gt 60000 ] && { echo "no free ports for the cluster" >&2; exit 1; }
  done
  mkdir -p "$GDIR"
  echo "$b" > "$PORTFILE"
}

cluster_address() {
  local a=() n
  for n in "${NODES[@]}"; do a+=("127.0.0.1:$(gcomm_port "$n")"); done
  (IFS=,; echo "gcomm://${a[*]}")
}

write_config() {
  local n=$1 dir; dir=$(node_dir "$n")
  local user=""
  [ "$(id -u)" -eq 0 ] && user="user=$(run_user)"
  # The rsync SST script reads this file too, hence a file and not only flags.
  cat > "$dir/my.cnf" <<CNF
[mysqld]
$user
datadir=$dir/data
socket=$(sock "$n")
pid-file=$(pidfile "$n")
port=$(sql_port "$n")
bind-address=127.0.0.1
log-error=$dir/mariadb.log
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb-buffer-pool-size=64M
innodb-flush-log-at-trx-commit=2
innodb-log-file-size=32M
max-connections=200
thread-cache-size=4
skip-name-resolve
# What Galera needs
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=$PROVIDER
wsrep-cluster-name=mercalo
wsrep-cluster-address=$(cluster_address)
wsrep-node-name=node$n
wsrep-node-address=127.0.0.1:$(gcomm_port "$n")
wsrep-node-incoming-address=127.0.0.1:$(sql_port "$n")
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:$(sst_port "$n")
wsrep-slave-threads=2
wsrep-provider-options="base_port=$(gcomm_port "$n");gcache.size=32M;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S;evs.install_timeout=PT5S"
CNF
}

init_node() {
  local n=$1 dir; dir=$(node_dir "$n")
  mkdir -p "$dir"
  write_config "$n"
  [ -d "$dir/data/mysql" ] && return 0
  mkdir -p "$dir/data"
  [ "$(id -u)" -eq 0 ] && chown -R "$(run_user)": "$dir"
  "$(find_bin mariadb-install-db mysql_install_db)" --defaults-file="$dir/my.cnf" --wsrep-on=OFF \
    --auth-root-authentication-method=socket >"$dir/install.log" 2>&1 \
    || { echo "could not initialise node $n; see $dir/install.log" >&2; exit 1; }
}

# Launches node N in the background; extra arguments go to the server.
launch() {
  local n=$1; shift
  local dir; dir=$(node_dir "$n")
  rm -f "$(sock "$n")" "$(pidfile "$n")"
  "$(find_bin mariadbd mysqld)" --defaults-file="$dir/my.cnf" "$@" >/dev/null 2>&1 9>&- &
  echo $! > "$dir/launched.pid"
}

wait_synced() {
  local n=$1 limit=${2:-600}
  for _ in $(seq 1 "$limit"); do
    synced "$n" && return 0
    # A server that died while starting will not become synced.
    local lp; lp="$(node_dir "$n")/launched.pid"
    if [ -s "$lp" ] && ! kill -0 "$(cat "$lp")" 2>/dev/null; then break; fi
    sleep 0.25
  done
  echo "node $n did not become synced; see $(node_dir "$n")/mariadb.log" >&2
  return 1
}

any_synced() {
  local n
  for n in "${NODES[@]}"; do synced "$n" && { echo "$n"; return 0; }; done
  return 1
}

# The node that may found the cluster again after all were stopped: the one
# with the highest committed position (grastate.dat), node 1 on a tie.
bootstrap_node() {
  local best=1 bestseq=-2 n seq
  for n in "${NODES[@]}"; do
    seq=$(sed -n 's/^seqno:[[:space:]]*//p' "$(node_dir "$n")/data/grastate.dat" 2>/dev/null || true)
    [ -n "$seq" ] || seq=-1
    if [ "$seq" -gt "$bestseq" ]; then best=$n; bestseq=$seq; fi
  done
  echo "$best"
}

create_user() {
  local n=$1
  if [ ! -s "$PWFILE" ]; then
    (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$PWFILE")
  fi
  local pw; pw=$(cat "$PWFILE")
  user_sql "$DB_USER" "$pw" | client "$n"
}

start_node() {
  local n=$1
  init_node "$n"
  answers "$n" && { wait_synced "$n"; return; }
  launch "$n"
  wait_synced "$n"
}

start() {
  mkdir -p "$GDIR"
  exec 9>"$GDIR/start.lock"
  flock 9
  choose_base
  local n first
  for n in "${NODES[@]}"; do init_node "$n"; done
  if ! first=$(any_synced); then
    first=$(bootstrap_node)
    # This checkout's own cluster, stopped as a whole: the node with the
    # latest data may found it again. (On real machines this is a decision
    # for a person; see docs/galera.md.)
    local gs; gs="$(node_dir "$first")/data/grastate.dat"
    [ -f "$gs" ] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$gs"
    answers "$first" || launch "$first" --wsrep-new-cluster
    wait_synced "$first"
  fi
  create_user "$first"
  # Joiners one after the other: each takes its copy from a synced node.
  for n in "${NODES[@]}"; do
    [ "$n" = "$first" ] && continue
    start_node "$n"
  done
  echo "Galera cluster for this checkout on 127.0.0.1 ports $(sql_port 1),$(sql_port 2),$(sql_port 3)" >&2
}

stop_node() {
  local n=$1
  if answers "$n"; then client "$n" -e 'SHUTDOWN' || true; fi
  for _ in $(seq 1 240); do [ -e "$(pidfile "$n")" ] || return 0; sleep 0.25; done
}

stop() {
  [ -s "$PORTFILE" ] || return 0
  # The last one to leave is the one that may bootstrap next time.
  local n
  for n in 3 2 1; do stop_node "$n"; done
}

kill_node() {
  local n=$1 pf; pf=$(pidfile "$1")
  [ -s "$pf" ] || { echo "node $n is not running" >&2; return 1; }
  local pid; pid=$(cat "$pf")
  kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$pf"
}

status() {
  [ -s "$PORTFILE" ] || { echo "no cluster here"; return 0; }
  local n
  for n in "${NODES[@]}"; do
    if answers "$n"; then
      echo "node$n 127.0.0.1:$(sql_port "$n") $(state "$n")"
    else
      echo "node$n 127.0.0.1:$(sql_port "$n") down"
    fi
  done
}

need_node() { [[ "${1:-}" =~ ^[123]$ ]] || { echo "node must be 1, 2 or 3" >&2; exit 2; }; }

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env)
    [ -s "$PORTFILE" ] || { echo "the cluster was never started" >&2; exit 1; }
    echo "export MERCALO_GALERA_PORTS=$(sql_port 1),$(sql_port 2),$(sql_port 3)"
    echo "export MERCALO_DB_HOST=127.0.0.1"
    echo "export MERCALO_DB_USER=$DB_USER"
    echo "export MERCALO_DB_PASSWORD=$(cat "$PWFILE")"
    ;;
  kill) need_node "${2:-}"; kill_node "$2" ;;
  start-node) need_node "${2:-}"; choose_base; start_node "$2" ;;
  create)
    [[ "${2:-}" =~ ^[A-Za-z0-9_]+$ ]] || { echo "usage: $0 create DB" >&2; exit 2; }
    n=$(any_synced) || { echo "no synced node" >&2; exit 1; }
    if ! client "$n" -N -e "SHOW DATABASES LIKE '$2'" | grep -qx "$2"; then
      client "$n" -e "CREATE DATABASE \`$2\` CHARACTER SET utf8mb4"
      client "$n" "$2" < "$ROOT/resources/schema/schema.sql"
      client "$n" "$2" < "$ROOT/resources/schema/reference.sql"
    fi
    ;;
  sql) need_node "${2:-}"; n=$2; shift 2; client "$n" "$@" ;;
  destroy) stop; rm -rf "$GDIR" ;;
  *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
