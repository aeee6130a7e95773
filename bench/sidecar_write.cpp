// Sidecar writing speed over a 65-point 3D LUT (274,625 lattice lines): the
// writer, which gathers LUT lines into writes of about 4 KB, against writing
// the same text one line per write call; a whole holder save and load; and
// the preparation of a save alone, the copy of the values that a clip makes
// under its reader lock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sidecar/lut3d_data.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_holder.h"
#include "sidecar/sidecar_writer.h"
#include "support/sidecar_test_support.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix;

// Must stay a two-byte type: its address is handed over as a U16 value with a literal length of 2.
constexpr std::uint16_t kLutSize = 65;

// Makes 823,875 values in a pattern that repeats after 1000. They run from 0 to 999/997, about
// 1.002, so a few lie just above 1.
std::vector<float> Lattice() {
  std::vector<float> lattice(Lut3DEntryCount(kLutSize) * 3);
  for (std::size_t i = 0; i < lattice.size(); ++i) lattice[i] = float(i % 1000) / 997.0f;
  return lattice;
}

// Stores the two values that together describe a LUT: its edge size and the raw floats, 823,875 x
// 4 = 3,295,500 bytes. The one entry serves both, so each MakeClipRecord must come directly before
// the store that uses its result.
void FillCache(KtrxSidecarCache& cache, const std::vector<float>& lattice) {
  MetadataEntry entry;
  MakeClipRecord(KtrxMetadataKey::Post3DLutSidecarSize, MetadataValueType::U16, &kLutSize, 2, entry);
  cache.StoreClipValue(KtrxMetadataKey::Post3DLutSidecarSize, entry, &kLutSize, 2);
  const std::size_t bytes = lattice.size() * sizeof(float);
  MakeClipRecord(KtrxMetadataKey::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(), bytes, entry);
  cache.StoreClipValue(KtrxMetadataKey::Post3DLutSidecarData, entry, lattice.data(), bytes);
}

void BM_WriterLut65(benchmark::State& state) {
  test::TempDirectory folder;
  const std::vector<float> lattice = Lattice();
  KtrxSidecarCache cache(test::EditableTestCamera());
  FillCache(cache, lattice);
  const std::string path = folder.File("out.sidecar");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // CreateExclusive needs the path to be free, so the file of the previous pass goes first. On
    // the first pass there is nothing to remove and the failure is ignored.
    // BM_OneWritePerLineLut65 does the same inside its loop, so both carry this cost.
    std::remove(path.c_str());
    platform::File file = platform::File::CreateExclusive(path);
    KtrxSidecarWriter writer;
    writer.SetTimecode(0, 24, 0);
    // The writer is given a pointer, so the cache is declared outside the loop and outlives each
    // writer.
    writer.SetCache(&cache);
    if (!writer.Write(&file)) state.SkipWithError("write failed");
    // The size of the whole sidecar, including the text around the LUT, whereas the line-by-line
    // benchmark counts LUT lines alone. Compare the two by rate with that in mind.
    bytes = file.Size();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_WriterLut65)->Unit(benchmark::kMillisecond);

// The lines are formatted before the loop, so the time covers file calls and no number formatting:
// 274,625 writes for one pass.
void BM_OneWritePerLineLut65(benchmark::State& state) {
  test::TempDirectory folder;
  const std::vector<float> lattice = Lattice();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < lattice.size(); i += 3) {
    char text[128];
    // The first line gets no separator, and the later ones carry theirs in front, so a line and
    // its separator go out in one write.
    std::snprintf(text, sizeof text, "%s%f %f %f", i ? "\n\t\t\t\t\t\t\t\t" : "", double(lattice[i]),
                  double(lattice[i + 1]), double(lattice[i + 2]));
    lines.emplace_back(text);
  }
  const std::string path = folder.File("out.sidecar");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::remove(path.c_str());
    platform::File file = platform::File::CreateExclusive(path);
    std::uint64_t offset = 0;
    for (const std::string& line : lines) {
      file.WriteAt(line.data(), line.size(), offset);
      // Each write starts where the last one ended. After the loop the offset equals the total
      // length, which is used as the byte count.
      offset += line.size();
    }
    bytes = offset;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_OneWritePerLineLut65)->Unit(benchmark::kMillisecond);

// One holder serves all passes, with its values set once before timing. Load runs only if Save
// succeeded, because of the short-circuit.
void BM_HolderSaveAndLoadLut65(benchmark::State& state) {
  test::TempDirectory folder;
  const std::vector<float> lattice = Lattice();
  const std::string stem = folder.File("clip");
  KtrxSidecar holder(stem, nullptr);
  holder.Initialise(0, 24, 0, test::EditableTestCamera(), 1.0f, true);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarSize, MetadataValueType::U16, &kLutSize, 2);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                      lattice.size() * sizeof(float));
  for (auto _ : state) {
    if (!holder.Save() || !holder.Load()) state.SkipWithError("save or load failed");
  }
}
BENCHMARK(BM_HolderSaveAndLoadLut65)->Unit(benchmark::kMillisecond);

// The save and the load apart.
void BM_HolderSaveLut65(benchmark::State& state) {
  test::TempDirectory folder;
  const std::vector<float> lattice = Lattice();
  KtrxSidecar holder(folder.File("clip"), nullptr);
  holder.Initialise(0, 24, 0, test::EditableTestCamera(), 1.0f, true);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarSize, MetadataValueType::U16, &kLutSize, 2);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                      lattice.size() * sizeof(float));
  // Saved and read once, as a clip's sidecar is before it is saved again.
  if (!holder.Save() || !holder.Load()) state.SkipWithError("save or load failed");
  // The first save and the load stay outside the loop, so the measured passes are repeated saves
  // of a holder whose values no longer change.
  for (auto _ : state) {
    if (!holder.Save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_HolderSaveLut65)->Unit(benchmark::kMillisecond);

void BM_HolderPrepareSaveLut65(benchmark::State& state) {
  test::TempDirectory folder;
  const std::vector<float> lattice = Lattice();
  KtrxSidecar holder(folder.File("clip"), nullptr);
  holder.Initialise(0, 24, 0, test::EditableTestCamera(), 1.0f, true);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarSize, MetadataValueType::U16, &kLutSize, 2);
  holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                      lattice.size() * sizeof(float));
  for (auto _ : state) {
    // The prepared save is never written to disk; it is destroyed at the end of the pass, so the
    // time includes releasing it as well as making it. The holder is not changed between passes,
    // yet a save object is expected from each call.
    std::unique_ptr<KtrxSidecarSave> save = holder.PrepareSave();
    if (!save) state.SkipWithError("nothing to save");
    benchmark::DoNotOptimize(save.get());
  }
}
BENCHMARK(BM_HolderPrepareSaveLut65)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
