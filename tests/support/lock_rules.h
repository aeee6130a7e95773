#pragma once
// The lock tests run as flock answers on the test's own file system and as
// NFS and SMB clients answer, which lock exclusively only what is open for
// writing.
#include "platform/failure_injection.h"

namespace kestrix::test {

inline constexpr platform::LockRule kLockRules[] = {platform::LockRule::AsTheFileSystem,
                                                    platform::LockRule::ExclusiveNeedsWriting};

inline const char* LockRuleName(platform::LockRule rule) {
  return rule == platform::LockRule::AsTheFileSystem ? "locks as the file system takes them"
                                                     : "exclusive locks need a file open for writing";
}

}  // namespace kestrix::test
