/*
 * Indexes the clip key table by name in one shared map, built by whichever comes first, the
 * load-time initialiser or a lookup.
 */
#include "jobs/trim_key_map.h"

#include <map>
#include <string>

#include "platform/process_object.h"

namespace kestrix {
namespace {

using TrimKeyMap = std::map<std::string, ClipMetadataKeyInfo, std::less<>>;

TrimKeyMap BuildTrimKeyMap() {
  TrimKeyMap map;
  // emplace leaves an existing entry alone, so a later row with the same name is dropped.
  for (const ClipMetadataKeyInfo& info : GetClipMetadataKeyTable()) map.emplace(info.name, info);
  return map;
}

const TrimKeyMap& GetTrimKeyMap() {
  static ProcessObject<const TrimKeyMap> map(BuildTrimKeyMap());
  return *map;
}

// Built with the library rather than on the first trim.
[[maybe_unused]] const TrimKeyMap& kBuiltAtLoad = GetTrimKeyMap();

}  // namespace

const ClipMetadataKeyInfo* FindTrimKey(std::string_view name) {
  const TrimKeyMap& map = GetTrimKeyMap();
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

// 10 is the prefix's length and must change with it; substr clamps, so a shorter name gives false.
bool IsPost3DLutKeyName(std::string_view name) { return name.substr(0, 10) == "post_3dlut"; }

}  // namespace kestrix
