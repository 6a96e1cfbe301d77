// CPU and memory of running processes, from /proc:
//
//   bench_cpu PID...
//
// one line per process: "PID CPU_SECONDS VMHWM_KB VMRSS_KB" (utime + stime
// of all its threads; peak and current resident set). A process that is
// gone reads "PID -1 -1 -1".
#include "common.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int pid = std::atoi(argv[i]);
        std::printf("%d %.2f %ld %ld\n", pid, bench::cpu_seconds(pid), bench::status_kb(pid, "VmHWM"),
                    bench::status_kb(pid, "VmRSS"));
    }
    return 0;
}
