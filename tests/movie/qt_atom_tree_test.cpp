/*
 * Builds atom trees in memory and checks their sizes, their buffer bytes and the file that
 * Serialise makes of them. Atoms either keep their payload in the tree buffer or name a generator
 * that produces it during serialisation, so both kinds have to be counted in the parents' sizes
 * and come out in tree order. A counting pattern as generated data lets a misplaced or repeated
 * stretch show up at the byte where it starts. Failure injection then cuts the output at
 * successive writes to check where the file ends.
 */
#include "movie/qtmovie/qt_atom_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/failure_injection.h"
#include "platform/file.h"
#include "support/atom_walker.h"
#include "support/heap_allocators.h"
#include "support/temp_directory.h"

namespace HVNQTMovie {
namespace {

using kestrix::test::HeapHeaderAllocator;
using kestrix::test::MovieFile;
using kestrix::test::TempDirectory;

// Produces `length` bytes of a counting pattern, at most `step` bytes per buffer request.
class PatternGenerator final : public QTAtomDataGenerator {
 public:
  // The length is announced through GetSize and produced by Generate. The two must agree, because
  // the atom sizes are worked out from GetSize.
  PatternGenerator(uint64_t length, size_t step, uint8_t seed) : length_(length), step_(step), seed_(seed) {}
  uint64_t GetSize() const override { return length_; }
  void Generate(QTMovieHeaderSerialiser& serialiser) const override {
    uint64_t done = 0;
    while (done < length_) {
      uint8_t* buffer = nullptr;
      size_t available = 0;
      serialiser.GetWriteBuffer(1, &buffer, &available);
      // The buffer may offer less than a step, and the last stretch may need less than either, so
      // the smallest of the three counts.
      const size_t n = size_t(std::min<uint64_t>({length_ - done, available, step_}));
      // Byte k of the whole output is seed + k modulo 256, however the output is cut into buffers.
      // With seed 31, byte 300 is 331 - 256 = 75.
      for (size_t i = 0; i < n; ++i) buffer[i] = uint8_t(seed_ + done + i);
      serialiser.AddWrite(buffer, n);
      done += n;
    }
  }
  uint64_t length_;
  size_t step_;
  uint8_t seed_;
};

TEST(AtomTreeTest, SizesFollowInsertionsResizesAndGenerators) {
  HeapHeaderAllocator allocator;
  QTAtomTree tree(allocator, atom::kMoov);
  auto* trak = tree.CreateAtom(tree.Root(), nullptr, atom::kTrak, nullptr, 0);
  auto* tkhd = tree.CreateAtom(trak, nullptr, atom::kTkhd, nullptr, 4);
  PatternGenerator generator(100, 7, 0);
  auto* gen = tree.CreateAtom(trak, nullptr, atom::kStts, nullptr, 0, &generator);
  // The second argument is the sibling to insert in front of; null appends at the end.
  auto* mvhd = tree.CreateAtom(tree.Root(), trak, atom::kMvhd, "abcd", 4);
  tree.AppendData(tkhd, "xy", 2);
  // The tkhd payload goes from 4 to 6 bytes with "xy" and back to 5, so the atom is 13 bytes with
  // its header. The trak is then 8 + 13 + 108 = 129 and moov 8 + 12 + 129 = 149.
  tree.ResizeAtom(tkhd, -1);

  EXPECT_EQ(tree.GetSize(), 8u + 12u + (8u + 13u + 108u));
  EXPECT_EQ(tree.PayloadSize(tkhd), 5u);
  EXPECT_EQ(LoadU32BE(tree.BufferData() + 8), 12u) << "mvhd went in front of trak";
  EXPECT_EQ(LoadU32BE(tree.BufferData() + 12), atom::kMvhd);
  EXPECT_EQ(LoadU32BE(tree.BufferData() + 20), 8u + 13u + 108u) << "trak counts its generated child";
  uint8_t out[4];
  tree.ReadData(mvhd, out, 4, 0);
  EXPECT_EQ(std::string(out, out + 4), "abcd");

  try {
    tree.WriteData(gen, "z", 1, 0);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Writing to atom with custom data generator");
  }
  try {
    tree.ReadData(gen, out, 1, 0);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Reading from atom with custom data generator");
  }
  // Eight bytes do not fit the 5-byte payload; a write does not enlarge an atom.
  EXPECT_THROW(tree.WriteData(tkhd, "12345678", 8, 0), std::out_of_range);
}

// Many generated stretches interleaved with buffer bytes: more than the 32
// pending writes and more than one staging buffer, with a small sector, so
// that held-back tails move around in the staging buffer.
// Twelve "trak" atoms, each buffer bytes, a generated table and buffer bytes again.
std::vector<std::unique_ptr<PatternGenerator>> AddPatternTracks(QTAtomTree& tree) {
  // The tree is given raw pointers to the generators, so the caller must keep this vector until
  // the tree has been serialised. Growth of the vector moves the owning pointers and not the
  // generators.
  std::vector<std::unique_ptr<PatternGenerator>> generators;
  for (int t = 0; t < 12; ++t) {
    auto* trak = tree.CreateAtom(tree.Root(), nullptr, atom::kTrak, nullptr, 0);
    tree.CreateAtom(trak, nullptr, atom::kTkhd, "header-bytes", 12);
    // Lengths run from 3000 to 8687 and steps from 13 to 24 bytes, so the stretches do not line up
    // with sectors. The tables come to 70122 bytes together.
    generators.push_back(std::make_unique<PatternGenerator>(3000 + 517 * t, 13 + t, uint8_t(t * 31)));
    tree.CreateAtom(trak, nullptr, atom::kStsz, nullptr, 0, generators.back().get());
    tree.CreateAtom(trak, nullptr, atom::kSkip, "tail", 4);
  }
  return generators;
}

void ExpectPatternTracks(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size,
                         const std::vector<std::unique_ptr<PatternGenerator>>& generators) {
  ASSERT_GE(bytes.size(), offset + size);
  // The slice starts at moov, so atom offsets in this MovieFile count from there and not from the
  // start of the file.
  MovieFile movie(std::vector<uint8_t>(bytes.begin() + long(offset), bytes.begin() + long(offset + size)));
  ASSERT_EQ(movie.Get("moov").size, size);
  for (int t = 0; t < 12; ++t) {
    const std::string trak = "moov/trak[" + std::to_string(t) + "]";
    auto tkhd = movie.Payload(movie.Get(trak + "/tkhd"));
    EXPECT_EQ(std::string(tkhd.begin(), tkhd.end()), "header-bytes");
    auto table = movie.Payload(movie.Get(trak + "/stsz"));
    ASSERT_EQ(table.size(), generators[size_t(t)]->length_);
    for (size_t i = 0; i < table.size(); ++i) {
      ASSERT_EQ(table[i], uint8_t(t * 31 + i)) << "track " << t << " byte " << i;
    }
    auto tail = movie.Payload(movie.Get(trak + "/skip"));
    EXPECT_EQ(std::string(tail.begin(), tail.end()), "tail");
  }
}

TEST(AtomTreeTest, SerialisedBytesMatchTheTreeWhateverTheWriteSizes) {
  TempDirectory dir;
  HeapHeaderAllocator allocator;
  QTAtomTree tree(allocator, atom::kMoov);
  const auto generators = AddPatternTracks(tree);
  const uint64_t size = tree.GetSize();
  std::vector<uint8_t> zeros(512, 0);
  {
    auto file = kestrix::platform::File::CreateExclusive(dir.File("h"));
    tree.Serialise(file, 1000, 512, zeros.data(), zeros.size());
    EXPECT_EQ(file.Size() % 512, 0u) << "padded to the end of a sector";
    // The tree is 70706 bytes. From offset 1000 it ends at 71706, which rounds up to 141 sectors,
    // or 72192 bytes.
    EXPECT_EQ(file.Size(), (1000 + size + 511) / 512 * 512);
  }
  ExpectPatternTracks(MovieFile::Load(dir.File("h")).Bytes(), 1000, size, generators);
  EXPECT_EQ(allocator.LiveBlocks(), 1u) << "only the tree buffer; the staging buffer went back";
}

// Hands out only the minimum asked for: the staging buffer is then 8192
// bytes, far less than the tables, and fills up again and again.
class MinimumOnlyAllocator final : public HeaderAllocator {
 public:
  void* Allocate(uint64_t minimum, uint64_t, uint64_t* given) override {
    return heap.Allocate(minimum, kPreferMinimum, given);
  }
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override {
    heap.Reallocate(minimum, buffer, capacity);
  }
  void Free(void* buffer) override { heap.Free(buffer); }
  HeapHeaderAllocator heap;
};

// Every write of the header but the last ends on a sector boundary: a write
// that fails part way leaves a file that ends on one, whichever write it is.
TEST(AtomTreeTest, EveryHeaderWriteButTheLastEndsOnASectorBoundary) {
  using kestrix::platform::FileOp;
  MinimumOnlyAllocator allocator;
  QTAtomTree tree(allocator, atom::kMoov);
  const auto generators = AddPatternTracks(tree);
  const uint64_t size = tree.GetSize();
  std::vector<uint8_t> zeros(512, 0);

  TempDirectory dir;
  uint32_t writes = 0;
  {
    // The failure is set for a write far beyond those this header takes, so that the writes are
    // merely counted.
    kestrix::platform::ScopedFailure count_only(FileOp::Write, 1000000, EIO);
    auto file = kestrix::platform::File::CreateExclusive(dir.File("whole"));
    tree.Serialise(file, 1000, 512, zeros.data(), zeros.size());
    writes = kestrix::platform::InjectedOpCount(FileOp::Write);
  }
  ExpectPatternTracks(MovieFile::Load(dir.File("whole")).Bytes(), 1000, size, generators);
  ASSERT_GT(writes, 8u) << "the staging buffer should have filled up many times";

  // Counting starts at 2: if the first write failed, nothing would have reached the file and it
  // could not be longer than 1000 bytes.
  for (uint32_t failing = 2; failing <= writes; ++failing) {
    const std::string path = dir.File("cut" + std::to_string(failing));
    auto file = kestrix::platform::File::CreateExclusive(path);
    // Later writes fail too, so the file's length shows where the write before the cut ended.
    kestrix::platform::ScopedFailure cut(FileOp::Write, failing, ENOSPC, kestrix::platform::InjectMode::FromThenOn);
    EXPECT_THROW(tree.Serialise(file, 1000, 512, zeros.data(), zeros.size()), std::system_error);
    EXPECT_EQ(file.Size() % 512, 0u) << "write " << failing - 1 << " ended inside a sector";
    EXPECT_GT(file.Size(), 1000u);
  }
  EXPECT_EQ(allocator.heap.LiveBlocks(), 1u) << "a failed write still gives the staging buffer back";
}

}  // namespace
}  // namespace HVNQTMovie
