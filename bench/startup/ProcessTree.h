#pragma once
// Memory of a process together with the helper processes it started (the
// web engine runs its pages in processes of its own), read from /proc.
#include <sys/types.h>
#include <vector>

namespace bench {

// The process and all its descendants that are alive now.
std::vector<pid_t> ProcessTree(pid_t root);
// Resident memory in KiB (VmRSS); 0 when the process is gone.
long ResidentKiB(pid_t pid);
// Sum over the tree.
long TreeResidentKiB(pid_t root);

}  // namespace bench
