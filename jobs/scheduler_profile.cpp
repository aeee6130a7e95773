/*
 * Collects blocks of task spans in a linked list and turns them into JSON text in the destructor.
 * NewBlock allocates a block, Adopt hands it to the profile, which then owns and frees it; a block
 * never adopted must go to FreeBlock.
 */
#include "jobs/scheduler_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "platform/file.h"

namespace kestrix {
namespace {

std::atomic<uint32_t> g_profilesCreated{0};

const char* KindName(TaskKind kind) {
  switch (kind) {
    case TaskKind::Start: return "start";
    case TaskKind::Tile: return "tile";
    case TaskKind::TileRowJoin: return "tile_row";
    case TaskKind::FramePass: return "frame_pass";
    case TaskKind::Band: return "band";
    case TaskKind::Completion: return "completion";
  }
  return "unknown";
}

}  // namespace

std::unique_ptr<SchedulerProfile> SchedulerProfile::FromEnvironment() {
  const char* path = std::getenv("TF_ENABLE_PROFILER");
  if (!path || !*path) return nullptr;
  // Relaxed order is enough, since only a distinct number per profile is needed.
  const uint32_t ordinal = g_profilesCreated.fetch_add(1, std::memory_order_relaxed);
  std::string name = path;
  if (ordinal > 0) name += "." + std::to_string(ordinal);
  return std::make_unique<SchedulerProfile>(std::move(name));
}

ProfileSpanBlock* SchedulerProfile::NewBlock(uint32_t count) noexcept {
  // The struct already contains one span, so a count of 5 adds 4 more; a count of 0 still
  // allocates the whole struct.
  const size_t bytes = sizeof(ProfileSpanBlock) + sizeof(ProfileSpan) * (count > 0 ? count - 1 : 0);
  // Zeroed memory makes a span that no task filled print as zeros with kind "start".
  auto* block = static_cast<ProfileSpanBlock*>(std::calloc(1, bytes));
  if (block) block->count = count;
  return block;
}

void SchedulerProfile::FreeBlock(ProfileSpanBlock* block) noexcept { std::free(block); }

void SchedulerProfile::Adopt(ProfileSpanBlock* block) noexcept {
  // Blocks are pushed at the front, so the last adopted is written first.
  block->next = blocks_;
  blocks_ = block;
}

uint64_t SchedulerProfile::NowNs() noexcept {
  // A steady clock never runs backwards, so end minus start is a valid duration, but the values
  // are not wall time.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

SchedulerProfile::~SchedulerProfile() {
  try {
    std::string text = "{\"spans\":[";
    const char* separator = "";
    char line[160];
    for (const ProfileSpanBlock* block = blocks_; block; block = block->next) {
      for (uint32_t i = 0; i < block->count; ++i) {
        const ProfileSpan& s = block->spans[i];
        const int length =
            std::snprintf(line, sizeof line, "%s\n{\"worker\":%d,\"kind\":\"%s\",\"index\":%u,\"start\":%llu,\"end\":%llu}",
                          separator, s.worker, KindName(s.kind), s.index, static_cast<unsigned long long>(s.startNs),
                          static_cast<unsigned long long>(s.endNs));
        // snprintf returns the untruncated length, so the copy is capped at the 159 characters the
        // buffer can hold.
        if (length > 0) text.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
        separator = ",";
      }
    }
    text += "\n]}\n";
    // Whatever the name holds, nothing is written through a pipe or a device.
    platform::File file = platform::File::OpenOrCreate(path_, platform::kNewFileMode);
    // Drops earlier contents, so a shorter document leaves no old tail behind.
    file.Truncate(0);
    file.WriteAt(text.data(), text.size(), 0);
    file.Close();
  } catch (const std::exception&) {
    // A profile that cannot be written is left out.
  }
  // Outside the try, so the blocks are freed even when writing failed.
  while (blocks_) {
    ProfileSpanBlock* next = blocks_->next;
    FreeBlock(blocks_);
    blocks_ = next;
  }
}

}  // namespace kestrix
