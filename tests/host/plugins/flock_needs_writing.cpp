// Preloaded into a host, gives flock in the whole process the rule of NFS and
// SMB clients, which emulate it with byte-range locks: an exclusive lock
// through a descriptor not open for writing fails with EBADF.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/failure_injection.h"

extern "C" __attribute__((visibility("default"))) int flock(int fd, int operation) {
  if (kestrix::platform::RefusedWhereLocksNeedWriting(fd, operation)) return -1;
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
