#!/usr/bin/env bash
# A sweep on a real one-node Slurm cluster: the array job runs every case
# and `varlo-sweep collect` gives the same envelope as the same sweep run
# locally. The cluster (munge, slurmctld, slurmd) is started here, in a
# scratch folder, and stopped when the test ends.
#   slurm_cluster_test.sh BUILD_DIR SOURCE_DIR
# Exit 0 passed, 1 failed, 77 skipped (not root, or Slurm not installed).
set -uo pipefail
# The daemons change to /, so every path they see must be absolute.
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null; then
  echo "skipped: needs root and the Debian packages slurmctld, slurmd, slurm-client, munge"
  exit 77
fi

scratch=$(mktemp -d "$build/slurm-test.XXXXXX")
host=$(hostname)
export SLURM_CONF=$scratch/slurm.conf
started_munge=0

stop_cluster() {
  for pid in "$scratch/slurmd.pid" "$scratch/slurmctld.pid"; do
    [ -s "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
  done
  sleep 1
  if [ "$started_munge" -eq 1 ] && [ -s /run/munge/munged.pid ]; then
    kill "$(cat /run/munge/munged.pid)" 2>/dev/null
  fi
  rm -rf "$scratch"
}
[ -n "${VARLO_KEEP_SLURM:-}" ] || trap stop_cluster EXIT

fail() {
  echo "FAILED: $*"
  for log in slurmctld.log slurmd.log; do
    [ -f "$scratch/$log" ] && { echo "--- $log"; tail -20 "$scratch/$log"; }
  done
  exit 1
}

# Authentication: a running munged, or one started here.
mkdir -p /run/munge
chown munge:munge /run/munge 2>/dev/null || true
if ! munge -n >/dev/null 2>&1; then
  [ -s /etc/munge/munge.key ] || { mungekey --create 2>/dev/null || create-munge-key -f; }
  runuser -u munge -- munged --force || munged --force || fail "munged did not start"
  started_munge=1
  for _ in $(seq 1 20); do munge -n >/dev/null 2>&1 && break; sleep 0.2; done
fi
munge -n >/dev/null 2>&1 || fail "munge does not answer"

# The one-node cluster: this host is controller and node; nothing is
# accounted; processes are tracked without cgroups.
cpus=$(nproc)
mem=$(awk '/MemTotal/ {print int($2 / 1024 / 2)}' /proc/meminfo)
mkdir -p "$scratch/state" "$scratch/spool"
cat > "$SLURM_CONF" <<CONF
ClusterName=varlotest
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
SlurmctldPort=16817
SlurmdPort=16818
AuthType=auth/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
NodeName=$host CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=varlo Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -f "$SLURM_CONF" -c || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"
up=0
for _ in $(seq 1 60); do
  if timeout 5 sinfo -h -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then up=1; break; fi
  sleep 0.5
done
[ "$up" -eq 1 ] || fail "the node did not come up: $(sinfo 2>&1)"

# The same 2 x 2 sweep of the example mooring, locally and on the cluster.
model=$source/examples/subsurface.vlo
args=(-static -D SPEED=0.2,0.4 -D DEPTH=1000,1050)
"$build/varlo-sweep" -j 2 -o "$scratch/local" "${args[@]}" "$model" >/dev/null ||
  fail "the local sweep failed"
"$build/varlo-sweep" --slurm -o "$scratch/cluster" "${args[@]}" "$model" ||
  fail "the sweep was not submitted"
done_jobs=0
for _ in $(seq 1 600); do
  if timeout 5 squeue -h >"$scratch/queue" 2>/dev/null && [ ! -s "$scratch/queue" ]; then done_jobs=1; break; fi
  sleep 0.5
done
[ "$done_jobs" -eq 1 ] || fail "the array job did not finish: $(squeue 2>&1)"
"$build/varlo-sweep" collect "$scratch/cluster" >/dev/null || fail "collect failed"

cmp "$scratch/local/envelope.csv" "$scratch/cluster/envelope.csv" ||
  fail "the cluster's envelope differs from the local one"
solved=$(grep -c ',solved,' "$scratch/cluster/cases.csv")
[ "$solved" -eq 4 ] || fail "$solved of 4 cases solved on the cluster"
echo "passed: 4 cases on a one-node Slurm cluster, envelope equal to the local sweep"
