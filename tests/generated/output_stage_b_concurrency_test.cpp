// Bodies share one context, record, planes and lattice across threads and
// write disjoint blocks; the result is that of a serial run.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "output_stage_b_frame.h"

namespace kestrix {
namespace {

using namespace testing;

// Renders 512 blocks once on the calling thread and once split over eight threads, then compares
// the two buffers byte for byte. Context, lattice and positions are set up before the first thread
// starts and stay alive until the last has joined. This is repeated for four key and column pairs.
TEST(OutputStageBConcurrency, ThreadsOnDisjointBlocksMatchASerialRun) {
  constexpr int kThreads = 8, kBlocksPerThread = 64;
  for (const auto& [key, column] : {std::pair{0u, 3}, std::pair{123u, 6}, std::pair{49u, 5}, std::pair{10u, 0}}) {
    BodyHarness h;
    std::mt19937 rng(key);
    FillPlausibleRecord(h.record(), key, column, rng);
    Planes planes;
    planes.Fill(rng, false);
    planes.Attach(h);
    std::vector<float> lattice(3 * 17 * 17 * 17);
    for (float& v : lattice) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    h.lut3d = lattice.data();
    h.lut3dSize = 17;
    const std::size_t blockBytes = 2 * 3 * 8 * static_cast<std::size_t>(kBytesPerPixel[column]);
    // Planes are 8 elements apart, so the three of a planar row fill its 24 elements: for column
    // 5, at 2 bytes each, 48 bytes per row and 96 per block. Build copies the value, so it has to
    // be set first.
    h.planeSize = 8;
    const OutputStageBContext* ctx = h.Build();
    const OutputStageBBody body = OutputStageBFor<scalar::Lanes>(key, static_cast<std::uint32_t>(column));
    std::vector<Positions> positions;
    for (int i = 0; i < kThreads * kBlocksPerThread; ++i) positions.push_back(Positions::Random(rng, key & 64));

    // Each block owns two rows of 3 x 8 elements (room for the planar formats).
    auto run = [&](std::vector<std::uint8_t>& out, int first, int count) {
      for (int i = first; i < first + count; ++i) {
        std::uint8_t* block = out.data() + static_cast<std::size_t>(i) * blockBytes;
        body(ctx, block, block + blockBytes / 2, positions[i].blockPos, positions[i].posFull, positions[i].posDiff);
      }
    };
    // Both buffers start zeroed, so the part of a block that an interleaved format leaves
    // unwritten compares equal.
    std::vector<std::uint8_t> serial(positions.size() * blockBytes), parallel(positions.size() * blockBytes);
    run(serial, 0, static_cast<int>(positions.size()));
    std::vector<std::thread> threads;
    // std::thread copies its arguments, hence std::ref for the shared buffer. Thread t gets blocks
    // 64t to 64t + 63.
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, std::ref(parallel), t * kBlocksPerThread, kBlocksPerThread);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(serial, parallel) << "key " << key << " column " << column;
  }
}

}  // namespace
}  // namespace kestrix
