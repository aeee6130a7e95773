// The reader's block cache: reads across block boundaries, reuse of the least
// recently used block, and the end of the file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "movie/qtmovie/qt_block_cache.h"
#include "movie/qtmovie/qt_reader_messages.h"
#include "platform/file.h"
#include "support/qt_reader_movie_builder.h"
#include "support/temp_directory.h"

namespace {

using HVNQTMovie::QTMovieReaderBuffer;

uint8_t PatternAt(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 9)); }

class QtReaderBlockCache : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_.resize(kFileSize);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = PatternAt(i);
    path_ = dir_.File("blocks.bin");
    kestrix::test::WriteFileBytes(path_, bytes_);
    file_ = kestrix::platform::File::OpenRead(path_);
  }

  void ExpectRead(QTMovieReaderBuffer& cache, uint64_t offset, size_t size) {
    std::vector<uint8_t> out(size, 0xEE);
    const size_t expected = offset >= kFileSize ? 0 : std::min<uint64_t>(size, kFileSize - offset);
    ASSERT_EQ(cache.ReadAt(offset, out.data(), size), expected) << "offset " << offset;
    for (size_t i = 0; i < expected; ++i) ASSERT_EQ(out[i], PatternAt(offset + i)) << "offset " << offset + i;
  }

  static constexpr size_t kFileSize = 512 * 40 + 100;  // 40 whole blocks and a partial one
  kestrix::test::TempDirectory dir_;
  std::string path_;
  std::vector<uint8_t> bytes_;
  kestrix::platform::File file_;
};

TEST_F(QtReaderBlockCache, ReadsAcrossBlocksEvictionsAndTheEndOfTheFile) {
  QTMovieReaderBuffer cache;
  cache.SetUp(&file_, 512, 4);
  // Within one block, across two, across more blocks than the cache holds.
  ExpectRead(cache, 10, 20);
  ExpectRead(cache, 500, 30);
  ExpectRead(cache, 100, 512 * 9);
  // Walk forwards and back so that every block is loaded, evicted and loaded again.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t block = 0; block < 41; ++block) ExpectRead(cache, block * 512 + 3, 8);
    for (uint64_t block = 41; block-- > 0;) ExpectRead(cache, block * 512 + 509, 6);
  }
  // Reuse pattern that keeps a hot block at the head while others cycle.
  for (uint64_t block = 0; block < 20; ++block) {
    ExpectRead(cache, 7, 4);
    ExpectRead(cache, block * 512 + 200, 4);
  }
  ExpectRead(cache, kFileSize - 10, 50);  // short at the end
  ExpectRead(cache, kFileSize, 10);
  ExpectRead(cache, kFileSize + 5000, 10);
  ExpectRead(cache, ~uint64_t{0} - 3, 10);  // offsets no file can have
  uint8_t byte;
  EXPECT_EQ(cache.ReadAt(0, &byte, 0), 0u);
}

TEST_F(QtReaderBlockCache, SetUpAgainWithAnotherGeometryStartsEmpty) {
  QTMovieReaderBuffer cache;
  cache.SetUp(&file_, 512, 16);
  ExpectRead(cache, 0, 2000);
  cache.SetUp(&file_, 4096, 2);
  ExpectRead(cache, 1000, 9000);
  ExpectRead(cache, 0, kFileSize);
}

TEST_F(QtReaderBlockCache, RefusesMissingFileAndDestination) {
  QTMovieReaderBuffer cache;
  uint8_t byte;
  try {
    cache.ReadAt(0, &byte, 1);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), HVNQTMovie::ReaderMessage::kCacheNoFile);
  }
  EXPECT_THROW(cache.SetUp(nullptr, 512), std::invalid_argument);
  cache.SetUp(&file_, 512);
  try {
    cache.ReadAt(0, nullptr, 1);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), HVNQTMovie::ReaderMessage::kCacheNoDestination);
  }
}

}  // namespace
