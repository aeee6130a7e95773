#pragma once
// The source of a trim of a damaged clip: a row's clip written with its
// damage into the trim host's folder and opened on the host's codec.
#include <string>

#include "jobs/trim_test_support.h"
#include "support/damaged_clips.h"

namespace kestrix::test {

struct DamagedTrimSource {
  std::string path;
  api::ComRef<IKestrixClip> clip;  // null when the clip does not open

  DamagedTrimSource(TrimHost& host, const TrackDamage& row) : path(host.dir.File("clip.ktrx")) {
    WriteDamagedClip(row.clip, row.damage, path);
    clip = host.OpenPath(path);
  }
};

}  // namespace kestrix::test
