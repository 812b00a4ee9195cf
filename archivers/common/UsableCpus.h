#pragma once
// How many CPUs this process may keep busy: the ones its affinity mask allows (taskset, a
// cpuset), fewer when its control group's CPU quota would let fewer run at once. The core count
// of the machine says neither, and threads beyond what may run only queue and switch.
//
// Its own small library with nothing but the C library below it, so that the benchmarks that
// mirror the extraction's thread count can take the same figure.
#include <string>

namespace arc {

// The usable CPUs, at least 1. Worked out on the first call and kept for the process.
unsigned UsableCpus();

// The same worked out now, with the control group files read under `root` instead of "/" (the
// affinity is always the calling thread's own).
unsigned CountUsableCpus(const std::string& root);

// CPUs in the calling thread's affinity mask; 0 when the system does not say.
unsigned AffinityCpus();

// The CPU quota of the process's control group and its parents, cgroup v2 (cpu.max) and v1
// (cpu.cfs_quota_us over cpu.cfs_period_us), rounded up to whole CPUs, the smallest where several
// are set; 0 when none is set or none can be read. Files are read under `root`: "/" in use.
unsigned CgroupCpuLimit(const std::string& root);

}  // namespace arc
