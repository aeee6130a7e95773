#include "jobs/job_scheduler.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "colour/colour_setup_cache.h"
#include "isa/float_environment.h"
#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_geometry.h"
#include "jobs/decode_job_state.h"
#include "jobs/frame_pass.h"
#include "jobs/job_buffers.h"
#include "jobs/scheduler_profile.h"
#include "jobs/submission_checks.h"
#include "jobs/task_executor.h"
#include "jobs/tile_context.h"
#include "kestrix_simd_services.h"
#include "platform/cpu_features.h"

namespace kestrix {

struct JobGraph;

// A task of the graph; it is handed to the executor once, when its last
// predecessor has run. Each has a cache line of its own: the workers
// counting down one node's predecessors, and those queueing or unlinking its
// neighbours, would otherwise take the line from each other.
struct alignas(64) GraphNode : ExecutorTask {
  JobGraph* graph;
  std::atomic<uint32_t> pending;
  uint32_t firstSuccessor;
  uint32_t successorCount;
  TaskKind kind;
  uint16_t first;   // tile column, tile row, band first row
  uint16_t second;  // tile row, band row count
};

// The completion waits for every band of the frame, hundreds of them ending
// on all workers at once; counted down on one cache line, they would have
// the workers queue for it. Its predecessors count down in groups of
// neighbouring nodes instead, each group on a line of its own, and the last
// of a group counts down the completion.
constexpr uint32_t kCompletionGroups = 16;
struct alignas(64) CompletionGroup {
  std::atomic<uint32_t> pending{0};
};

// Everything one submission needs, in one allocation freed by its completion.
struct alignas(64) JobGraph {
  DecodeJobState state;
  JobScheduler* scheduler;
  JobCompletionSink* owner;
  TileDecode tileDecode;
  RowKernel rowKernel;
  uint32_t instructionSet;
  uint32_t nodeCount;
  GraphNode* nodes;
  uint32_t* successors;
  ProfileSpanBlock* spans;
  CompletionGroup completionGroups[kCompletionGroups];

  uint32_t CompletionIndex() const noexcept { return nodeCount - 1; }
  CompletionGroup& CompletionGroupOf(uint32_t predecessor) noexcept {
    return completionGroups[uint64_t{predecessor} * kCompletionGroups / nodeCount];
  }
  // Counts `from` as run for its successor `to`; true when it was the last
  // predecessor left.
  bool CountDown(uint32_t from, uint32_t to) noexcept {
    if (to == CompletionIndex() && CompletionGroupOf(from).pending.fetch_sub(1, std::memory_order_acq_rel) != 1) {
      return false;
    }
    return nodes[to].pending.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }

  static void Run(JobGraph* graph, uint32_t index) noexcept;
  void RunBody(const GraphNode& node) noexcept;
  void Complete() noexcept;
  void Start(uint32_t index) noexcept { scheduler->executor_->Submit(&nodes[index]); }
  static void RunNode(ExecutorTask* task) noexcept {
    GraphNode* node = static_cast<GraphNode*>(task);
    Run(node->graph, static_cast<uint32_t>(node - node->graph->nodes));
  }
};

namespace {

thread_local const JobScheduler* t_runningScheduler = nullptr;

struct GraphPlan {
  uint32_t tiles = 0;
  uint32_t tileRows = 0;
  bool framePass = false;
  uint32_t bands = 0;
  uint32_t bandHeight = 0;
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
  // Rows of each tile row at the decode scale, for the band dependencies.
  uint32_t tileRowBegin[32] = {};
  uint32_t tileRowEnd[32] = {};
  uint32_t reach = 0;  // rows read above and below a band
  uint32_t extraBelow = 0;

  uint32_t Nodes() const { return 1 + tiles + tileRows + (framePass ? 1 : 0) + bands + 1; }
  uint32_t JoinIndex(uint32_t row) const { return 1 + tiles + row; }
  uint32_t FramePassIndex() const { return 1 + tiles + tileRows; }
  uint32_t BandIndex(uint32_t band) const { return 1 + tiles + tileRows + (framePass ? 1 : 0) + band; }
  uint32_t CompletionIndex() const { return Nodes() - 1; }
  // Whether band b reads rows that tile row r writes.
  bool BandMeets(uint32_t band, uint32_t row) const {
    const int64_t begin = int64_t{firstRow} + int64_t{band} * bandHeight - reach;
    const int64_t end = int64_t{firstRow} + std::min<int64_t>(int64_t{band + 1} * bandHeight, rowCount) +
                        extraBelow + reach;
    return tileRowBegin[row] < end && begin < tileRowEnd[row];
  }
};

// Calls fn(from, to) for every edge of the graph; node 0 is the start.
template <typename Fn>
void ForEachEdge(const GraphPlan& plan, uint32_t tileColumns, Fn&& fn) {
  const uint32_t completion = plan.CompletionIndex();
  if (plan.tiles) {
    for (uint32_t t = 0; t < plan.tiles; ++t) {
      fn(0, 1 + t);
      fn(1 + t, plan.JoinIndex(t / tileColumns));
    }
  }
  const bool tiles = plan.tiles != 0;
  if (plan.framePass) {
    if (tiles) {
      for (uint32_t r = 0; r < plan.tileRows; ++r) fn(plan.JoinIndex(r), plan.FramePassIndex());
    } else {
      fn(0, plan.FramePassIndex());
    }
    if (plan.bands == 0) fn(plan.FramePassIndex(), completion);
  } else if (tiles) {
    for (uint32_t r = 0; r < plan.tileRows; ++r) {
      bool any = false;
      for (uint32_t b = 0; b < plan.bands; ++b) {
        if (plan.BandMeets(b, r)) {
          fn(plan.JoinIndex(r), plan.BandIndex(b));
          any = true;
        }
      }
      if (!any) fn(plan.JoinIndex(r), completion);
    }
  }
  for (uint32_t b = 0; b < plan.bands; ++b) {
    if (plan.framePass) {
      fn(plan.FramePassIndex(), plan.BandIndex(b));
    } else {
      // A band that reads no tile row's rows (or a graph without tiles)
      // starts with the graph.
      bool meets = false;
      for (uint32_t r = 0; tiles && r < plan.tileRows && !meets; ++r) meets = plan.BandMeets(b, r);
      if (!meets) fn(0, plan.BandIndex(b));
    }
    fn(plan.BandIndex(b), completion);
  }
  if (!tiles && !plan.framePass && plan.bands == 0) fn(0, completion);
}

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Two-row kernels get even bands where the row count allows.
uint32_t BandHeight(uint32_t rowCount, uint32_t blockHeight, uint32_t codingMode) {
  const uint32_t step = codingMode == 0 ? 1 : 2;
  const uint32_t limit = std::min(rowCount, 4 * blockHeight);
  for (uint32_t h = blockHeight; h <= limit; h += step) {
    if (rowCount % h == 0) return h;
  }
  return blockHeight;
}

void JobGraph::RunBody(const GraphNode& node) noexcept {
  switch (node.kind) {
    case TaskKind::Tile: {
      TileContext context;
      BuildTileContext(&context, node.first, node.second, &state);
      tileDecode(&context, &state, state.bitstream);
      break;
    }
    case TaskKind::FramePass:
      FramePass(instructionSet, &state);
      break;
    case TaskKind::Band: {
      // A host's rounding or flush-to-zero mode must not reach the kernels.
      const ScopedKernelFloatEnvironment environment;
      rowKernel(state.output, &state.parameterSlot->constants, state.plane0, state.planeA, state.planeB,
                state.outputRect, state.plane0Width, node.first, node.second, state.lut3d, state.lut3dSize);
      break;
    }
    case TaskKind::Start:
    case TaskKind::TileRowJoin:
    case TaskKind::Completion:
      break;
  }
}

void JobGraph::Run(JobGraph* graph, uint32_t index) noexcept {
  const JobScheduler* previous = t_runningScheduler;
  t_runningScheduler = graph->scheduler;
  for (;;) {
    GraphNode& node = graph->nodes[index];
    if (node.kind == TaskKind::Completion) {
      graph->Complete();
      break;
    }
    const uint64_t start = graph->spans ? SchedulerProfile::NowNs() : 0;
    graph->RunBody(node);
    if (graph->spans) {
      graph->spans->spans[index] = ProfileSpan{TaskExecutor::CurrentWorkerIndex(), node.kind,
                                               index, start, SchedulerProfile::NowNs()};
    }
    // Once this worker's last decrement is made, another worker may run the
    // graph to its completion and free it: the loop reads nothing of the
    // node after that. The successors it made ready keep the graph alive
    // until they have run; they are handed over together.
    const uint32_t firstSuccessor = node.firstSuccessor;
    const uint32_t successorCount = node.successorCount;
    TaskBatch ready;
    uint32_t next = UINT32_MAX;
    for (uint32_t i = 0; i < successorCount; ++i) {
      const uint32_t successor = graph->successors[firstSuccessor + i];
      if (!graph->CountDown(index, successor)) continue;
      if (next != UINT32_MAX) ready.Add(&graph->nodes[next]);
      next = successor;
    }
    if (next == UINT32_MAX) break;
    graph->scheduler->executor_->Submit(ready);
    index = next;  // the last ready successor runs on this worker
  }
  t_runningScheduler = previous;
}

void JobGraph::Complete() noexcept {
  const uint64_t start = spans ? SchedulerProfile::NowNs() : 0;
  if (owner) owner->PartDone(true, state.job);
  JobScheduler* owningScheduler = scheduler;
  ProcessParameterSlot* slot = state.parameterSlot;
  ProfileSpanBlock* profileSpans = spans;
  if (profileSpans) {
    profileSpans->spans[nodeCount - 1] = ProfileSpan{TaskExecutor::CurrentWorkerIndex(),
                                                     TaskKind::Completion, nodeCount - 1, start,
                                                     SchedulerProfile::NowNs()};
  }
  this->~JobGraph();
  std::free(this);
  owningScheduler->FinishGraph(slot, profileSpans);
}

JobScheduler::JobScheduler(unsigned workerCount)
    : workerCount_(workerCount ? workerCount : platform::UsableProcessorCount()),
      executor_(std::make_unique<TaskExecutor>(workerCount_)),
      profile_(SchedulerProfile::FromEnvironment()) {}

JobScheduler::~JobScheduler() {
  WaitForAll();
  executor_.reset();
}

void JobScheduler::SetOwner(JobCompletionSink* owner) {
  std::lock_guard guard(lock_);
  owner_ = owner;
}

void JobScheduler::SetSimdServices(SimdServices* services) {
  std::lock_guard guard(lock_);
  services_ = services;
}

uint64_t JobScheduler::ParameterFillCount() {
  std::lock_guard guard(lock_);
  return pool_.FillCount();
}

void JobScheduler::WaitForAll() {
  // A task waiting for its own graph would never return.
  if (t_runningScheduler == this) return;
  std::unique_lock lock(lock_);
  graphsDone_.wait(lock, [this] { return runningGraphs_ == 0; });
}

void JobScheduler::FinishGraph(ProcessParameterSlot* slot, ProfileSpanBlock* spans) noexcept {
  std::lock_guard guard(lock_);
  if (slot) pool_.Release(slot);
  if (spans) profile_->Adopt(spans);
  --inFlight_;
  --runningGraphs_;
  // Notified under the lock: once it is released the scheduler may be gone.
  placeFreed_.notify_all();
  graphsDone_.notify_all();
}

bool JobScheduler::SubmitDecodeJob(uint8_t jobFlags, const ColourSetup* setup,
                                   const DecodeJobDescriptor* descriptor, Job* job) noexcept {
  try {
    std::unique_lock lock(lock_);
    placeFreed_.wait(lock, [this] { return inFlight_ < kMaxInFlight; });
    ++inFlight_;
    bool accepted = false;
    try {
      accepted = Submit(lock, jobFlags, setup, descriptor, job);
    } catch (...) {
      accepted = false;
    }
    if (!accepted) {
      --inFlight_;
      placeFreed_.notify_all();
    }
    return accepted;
  } catch (...) {
    return false;  // the lock or the condition variable failed
  }
}

bool JobScheduler::Submit(std::unique_lock<std::mutex>&, uint8_t jobFlags, const ColourSetup* setup,
                          const DecodeJobDescriptor* descriptor, Job* job) {
  SubmissionPlan plan;
  if (!CheckSubmission(jobFlags, setup, descriptor, services_, &plan)) return false;
  const FrameHeader& header = *descriptor->frameHeader;
  const JobBufferSet& buffers = descriptor->buffers;
  const bool decodeTiles = jobFlags & DecodeJobFlag::kDecodeTiles;
  const bool convertRows = jobFlags & DecodeJobFlag::kConvertRows;

  GraphPlan graph;
  graph.tileRows = decodeTiles ? header.tileRows : 0;
  graph.tiles = decodeTiles ? uint32_t{header.tileColumns} * header.tileRows : 0;
  graph.framePass = plan.framePass;
  if (convertRows) {
    graph.firstRow = plan.geometry.rectY;
    graph.rowCount = plan.geometry.rectHeight;
    graph.bandHeight = BandHeight(graph.rowCount, plan.blocks.height, header.codingMode);
    graph.bands = (graph.rowCount + graph.bandHeight - 1) / graph.bandHeight;
    graph.reach = plan.blocks.scaledHeight;
    graph.extraBelow = header.codingMode != 0 && plan.scaleIndex != 0 ? 2 : 0;
    for (uint32_t r = 0, y = 0; r < graph.tileRows; ++r) {
      const uint32_t height = header.TileRowHeight(r);
      graph.tileRowBegin[r] = y / plan.blocks.height * plan.blocks.scaledHeight;
      graph.tileRowEnd[r] = (y / plan.blocks.height + height / plan.blocks.height) * plan.blocks.scaledHeight;
      y += height;
    }
  }
  uint32_t edges = 0;
  ForEachEdge(graph, header.tileColumns, [&edges](uint32_t, uint32_t) { ++edges; });
  const uint32_t nodeCount = graph.Nodes();

  const size_t nodesOffset = AlignUp(sizeof(JobGraph), alignof(GraphNode));
  const size_t successorsOffset = AlignUp(nodesOffset + sizeof(GraphNode) * nodeCount, alignof(uint32_t));
  const size_t bytes = AlignUp(successorsOffset + sizeof(uint32_t) * edges, alignof(JobGraph));
  void* block = std::aligned_alloc(alignof(JobGraph), bytes);
  if (!block) return false;
  ProfileSpanBlock* spans = nullptr;
  if (profile_) {
    spans = SchedulerProfile::NewBlock(nodeCount);
    if (!spans) {
      std::free(block);
      return false;
    }
  }
  auto* g = new (block) JobGraph{};
  auto* bytesBase = static_cast<uint8_t*>(block);
  g->nodes = reinterpret_cast<GraphNode*>(bytesBase + nodesOffset);
  g->successors = reinterpret_cast<uint32_t*>(bytesBase + successorsOffset);
  g->nodeCount = nodeCount;
  g->spans = spans;
  g->scheduler = this;
  g->owner = owner_;
  auto refuse = [&] {
    if (g->state.parameterSlot) pool_.Release(g->state.parameterSlot);
    SchedulerProfile::FreeBlock(spans);
    g->~JobGraph();
    std::free(block);
    return false;
  };

  // Nodes: the start, tiles by row then column, joins, the frame pass, bands, the completion.
  for (uint32_t i = 0; i < nodeCount; ++i) {
    GraphNode* node = new (&g->nodes[i]) GraphNode{};
    node->run = &JobGraph::RunNode;
    node->graph = g;
  }
  g->nodes[0].kind = TaskKind::Start;
  for (uint32_t t = 0; t < graph.tiles; ++t) {
    GraphNode& node = g->nodes[1 + t];
    node.kind = TaskKind::Tile;
    node.first = static_cast<uint16_t>(t % header.tileColumns);
    node.second = static_cast<uint16_t>(t / header.tileColumns);
  }
  for (uint32_t r = 0; r < graph.tileRows; ++r) g->nodes[graph.JoinIndex(r)].kind = TaskKind::TileRowJoin;
  if (graph.framePass) g->nodes[graph.FramePassIndex()].kind = TaskKind::FramePass;
  for (uint32_t b = 0; b < graph.bands; ++b) {
    GraphNode& node = g->nodes[graph.BandIndex(b)];
    node.kind = TaskKind::Band;
    node.first = static_cast<uint16_t>(graph.firstRow + b * graph.bandHeight);
    node.second = static_cast<uint16_t>(std::min(graph.bandHeight, graph.rowCount - b * graph.bandHeight));
  }
  g->nodes[graph.CompletionIndex()].kind = TaskKind::Completion;
  ForEachEdge(graph, header.tileColumns, [&](uint32_t from, uint32_t) { ++g->nodes[from].successorCount; });
  for (uint32_t i = 0, next = 0; i < nodeCount; ++i) {
    g->nodes[i].firstSuccessor = next;
    next += g->nodes[i].successorCount;
    g->nodes[i].successorCount = 0;
  }
  ForEachEdge(graph, header.tileColumns, [&](uint32_t from, uint32_t to) {
    GraphNode& node = g->nodes[from];
    g->successors[node.firstSuccessor + node.successorCount++] = to;
    // The completion counts its predecessors' groups.
    if (to == g->CompletionIndex() && g->CompletionGroupOf(from).pending.fetch_add(1, std::memory_order_relaxed) != 0) {
      return;
    }
    g->nodes[to].pending.fetch_add(1, std::memory_order_relaxed);
  });

  // The job state, its planes carved from the decode buffer.
  DecodeJobState& state = g->state;
  state.job = job;
  state.noiseSeed[0] = header.noiseSeed[0];
  state.noiseSeed[1] = header.noiseSeed[1];
  state.outputRect[0] = plan.geometry.rectX;
  state.outputRect[1] = plan.geometry.rectY;
  state.outputRect[2] = plan.geometry.rectWidth;
  state.outputRect[3] = plan.geometry.rectHeight;
  state.resourceFormat = descriptor->resourceFormat;
  state.header = &header;
  state.bitstream = static_cast<const uint8_t*>(buffers.bitstream.pointer);
  state.bitstreamSize = buffers.bitstream.sizeBytes;
  state.output = static_cast<uint8_t*>(buffers.processedCpu.pointer);
  if (auto* decoded = static_cast<uint8_t*>(buffers.decodedCpu.pointer)) {
    const DecodeBufferLayout& layout = plan.layout;
    state.plane0 = reinterpret_cast<uint16_t*>(decoded);
    state.planeA = reinterpret_cast<int16_t*>(decoded + layout.planeAOffset);
    state.planeB = reinterpret_cast<int16_t*>(decoded + layout.planeBOffset);
    if (layout.hasDeblockData) state.deblockData = decoded + layout.deblockOffset;
    std::memset(decoded + layout.tailOffset, 0, layout.tailBytes);
  }
  if (convertRows && descriptor->lut3dSize != 0) {
    state.lut3d = static_cast<const float*>(buffers.post3DLutCpu.pointer);
    state.lut3dSize = static_cast<uint8_t>(descriptor->lut3dSize);
  }
  std::memcpy(state.deblockWeights, header.deblockWeights, sizeof(state.deblockWeights));
  state.plane0Width = static_cast<uint16_t>(plan.geometry.planeWidth);
  state.plane0Height = static_cast<uint16_t>(plan.geometry.planeHeight);
  state.diffWidth = static_cast<uint16_t>(plan.geometry.diffWidth);
  state.diffHeight = static_cast<uint16_t>(plan.geometry.diffHeight);
  state.substreamCount = header.substreamCount;
  for (uint32_t c = 0, x = 0; c < header.tileColumns; ++c) {
    state.tileColumnWidths[c] = header.tileColumnWidths[c];
    state.tileColumnX[c] = static_cast<uint16_t>(x);
    x += header.tileColumnWidths[c];
  }
  for (uint32_t r = 0, y = 0; r < header.tileRows; ++r) {
    state.tileRowHeights[r] = static_cast<uint16_t>(header.TileRowHeight(r));
    state.tileRowY[r] = static_cast<uint16_t>(y);
    y += header.TileRowHeight(r);
  }
  state.tileColumns = header.tileColumns;
  state.tileRows = header.tileRows;
  state.jobFlags = jobFlags;
  state.scaleIndex = static_cast<uint32_t>(plan.scaleIndex);

  // The services, in their order: row kernel, kernel constants, tile decoder.
  SimdServices* services = services_;
  g->instructionSet = services->GetInstructionSet();
  if (convertRows) {
    const ProcessParameterKey key{ColourSetupSerial(setup), descriptor->resourceFormat, descriptor->lut3dSize,
                                  g->instructionSet, plan.geometry};
    state.parameterSlot = pool_.Acquire(key, *setup);
    if (!state.parameterSlot) return refuse();
    g->rowKernel = services->SelectRowKernel(header.codingMode, descriptor->resourceFormat, plan.scaleIndex,
                                             &state.parameterSlot->constants, descriptor->flip,
                                             descriptor->lut3dSize);
    if (!g->rowKernel) return refuse();
  }
  services->FillKernelConstants(&state, static_cast<uint32_t>(plan.scaleIndex), &header, descriptor);
  g->tileDecode = services->SelectTileDecoder(jobFlags, plan.scaleIndex, &header);
  if (decodeTiles && !g->tileDecode) return refuse();

  ++runningGraphs_;
  g->Start(0);
  return true;
}

}  // namespace kestrix
