#!/usr/bin/env bash
# Prints how many jobs the build and the tests run at once: the cores this process may use (nproc
# follows the affinity mask, as `taskset` sets it), capped by a cgroup CPU quota, which nproc does
# not see (a container given 2 CPUs on a large host would otherwise run one job per host core).
# JOBS, when set, is the answer.
set -euo pipefail
if [ -n "${JOBS:-}" ]; then
  echo "$JOBS"
  exit 0
fi
n=$(nproc)
quota=0
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r q p < /sys/fs/cgroup/cpu.max
  [ "$q" != max ] && quota=$(( (q + p - 1) / p ))
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
  q=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  p=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  [ "$q" -gt 0 ] && quota=$(( (q + p - 1) / p ))
fi
if [ "$quota" -gt 0 ] && [ "$quota" -lt "$n" ]; then
  n=$quota
fi
echo "$n"
