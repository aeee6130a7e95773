#pragma once
// Task spans of a scheduler, written as one JSON document to the path that
// TF_ENABLE_PROFILER names when the scheduler is destroyed. Each further
// scheduler of the process writes to the path with a suffix ".1", ".2", ...
// A path that cannot be written is ignored.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrix {

enum class TaskKind : uint8_t { Start, Tile, TileRowJoin, FramePass, Band, Completion };

struct ProfileSpan {
  int32_t worker;
  TaskKind kind;
  uint32_t index;
  uint64_t startNs;
  uint64_t endNs;
};

// The spans of one graph: one per node, filled by the node's task.
struct ProfileSpanBlock {
  ProfileSpanBlock* next;
  uint32_t count;
  ProfileSpan spans[1];
};

class SchedulerProfile {
 public:
  // Null unless TF_ENABLE_PROFILER is set to a non-empty path.
  static std::unique_ptr<SchedulerProfile> FromEnvironment();
  explicit SchedulerProfile(std::string path) : path_(std::move(path)) {}
  ~SchedulerProfile();

  // A block of `count` spans, or null when memory is short.
  static ProfileSpanBlock* NewBlock(uint32_t count) noexcept;
  static void FreeBlock(ProfileSpanBlock* block) noexcept;
  // Keeps a finished graph's spans; the caller serialises calls.
  void Adopt(ProfileSpanBlock* block) noexcept;

  static uint64_t NowNs() noexcept;

 private:
  std::string path_;
  ProfileSpanBlock* blocks_ = nullptr;
};

}  // namespace kestrix
