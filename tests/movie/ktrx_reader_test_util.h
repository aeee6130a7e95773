/*
 * Lets a test put chosen bytes into a clip on disk and read them back through the reader.
 * WrittenClip writes the files, LocateFrame asks an open reader where a frame's sample lies,
 * PatchFile overwrites bytes there, for instance with a block from BlockBuilder, and OpenClip
 * gives a reader on the result. LocateFrame uses one number both as the reader's part and as the
 * index into the file list, so the list must be in the order of the parts.
 */
#pragma once
// Shared helpers of the clip reader tests: writing a synthetic clip and
// opening it, locating and patching frame samples in place, and building
// per-frame metadata blocks child by child.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/ktrx_movie_reader.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace kestrix::test {

inline std::unique_ptr<KtrxMovieReader> OpenClip(const std::string& path,
                                                 ClipSidecarFactory factory = CreateClipSidecarHolder) {
  auto reader = std::make_unique<KtrxMovieReader>(nullptr, std::move(factory));
  reader->Open(path);
  return reader;
}

// A clip written to a fresh folder.
struct WrittenClip {
  // Must stay ahead of the other two: members are initialised in declaration order, and the path
  // is built from the folder, the file list from the path.
  TempDirectory dir;
  std::string path;
  std::vector<std::string> files;
  explicit WrittenClip(const SyntheticClip& clip, const std::string& name = "clip.ktrx")
      : path(dir.File(name)), files(clip.Write(path)) {}
};

// 8-byte aligned storage for a bitstream buffer.
class AlignedBuffer {
 public:
  // Whole 64-bit words give the alignment. The size is rounded up and one word added: 10 bytes
  // take 3 words, and a size of 0 still has storage behind data().
  explicit AlignedBuffer(std::size_t size) : words_((size + 7) / 8 + 1), size_(size) {}
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
  std::size_t size() const { return size_; }
  std::vector<std::uint8_t> Bytes(std::size_t n) { return {data(), data() + n}; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_;
};

// File offset and size of the sample that holds clip frame `frame`.
struct SampleSpan {
  std::string file;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
inline SampleSpan LocateFrame(KtrxMovieReader& reader, const std::vector<std::string>& files, std::uint64_t frame) {
  const std::uint64_t parts = reader.PartCount();
  HVNQTMovie::SampleReadRequest locate;
  locate.wantLocation = true;
  // Parts take turns by frame: with two, clip frame 7 is frame 3 of part 1, looked up at 3 times
  // the frame duration.
  const auto found = reader.Part(frame % parts)
                         .LookupSample(reader.VideoTrackOfPart(frame % parts),
                                       frame / parts * reader.FrameDuration(), 1, locate);
  if (found.sampleIndex < 0) throw std::logic_error("no sample for the frame");
  return {files.at(frame % parts), found.fileOffset, found.byteSize};
}

inline void PatchFile(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  // Opened for reading as well, because opening for output alone would empty the file; the file
  // must exist already. A stream that failed to open or seek stays failed, so the one check at the
  // end covers those too.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot patch " + path);
}

// A per-frame metadata block: {size, "hvnf"} and the children given, padded
// with a "skip" child (or zeros) up to `size`.
class BlockBuilder {
 public:
  BlockBuilder& Child(const char (&tag)[5], const std::vector<std::uint8_t>& payload) {
    return RawChild(static_cast<std::uint32_t>(payload.size() + 8), tag, payload);
  }
  // The size is stored as given and not compared with the payload, so a test can build a child
  // that claims more or fewer bytes than follow. Child passes the true size, payload plus the 8
  // header bytes.
  BlockBuilder& RawChild(std::uint32_t size, const char (&tag)[5], const std::vector<std::uint8_t>& payload) {
    std::uint8_t header[8];
    HVNQTMovie::StoreU32BE(header, size);
    HVNQTMovie::StoreU32BE(header + 4, HVNQTMovie::FourCC(tag));
    children_.insert(children_.end(), header, header + 8);
    children_.insert(children_.end(), payload.begin(), payload.end());
    return *this;
  }
  BlockBuilder& U32(const char (&tag)[5], std::uint32_t value) {
    std::vector<std::uint8_t> payload(4);
    HVNQTMovie::StoreU32BE(payload.data(), value);
    return Child(tag, payload);
  }
  BlockBuilder& U16(const char (&tag)[5], std::uint16_t value) {
    std::vector<std::uint8_t> payload(2);
    HVNQTMovie::StoreU16BE(payload.data(), value);
    return Child(tag, payload);
  }
  BlockBuilder& F32(const char (&tag)[5], float value) {
    std::vector<std::uint8_t> payload(4);
    HVNQTMovie::StoreF32BE(payload.data(), value);
    return Child(tag, payload);
  }
  // The payload is a fixed 24 bytes with zeros after the text, so the text must not be longer than
  // that.
  BlockBuilder& Text(const char (&tag)[5], const std::string& text) {
    std::vector<std::uint8_t> payload(24, 0);
    std::copy(text.begin(), text.end(), payload.begin());
    return Child(tag, payload);
  }
  // Zeros instead of a "skip" child after the children.
  BlockBuilder& ZeroPadding() {
    zeroPadding_ = true;
    return *this;
  }
  // A nonzero declaredSize changes only the size in the header; 0 means the real one. With one U32
  // child, 8 + 12 = 20 bytes of 256 are used and the skip child declares the other 236.
  std::vector<std::uint8_t> Build(std::uint32_t size = 256, std::uint32_t declaredSize = 0,
                                  const char (&tag)[5] = "hvnf") const {
    std::vector<std::uint8_t> block(size, 0);
    HVNQTMovie::StoreU32BE(block.data(), declaredSize ? declaredSize : size);
    HVNQTMovie::StoreU32BE(block.data() + 4, HVNQTMovie::FourCC(tag));
    if (children_.size() + 8 > size) throw std::logic_error("children do not fit the block");
    std::copy(children_.begin(), children_.end(), block.begin() + 8);
    const std::size_t used = 8 + children_.size();
    // Fewer than 8 bytes cannot hold a child header and stay zero.
    if (!zeroPadding_ && size - used >= 8) {
      HVNQTMovie::StoreU32BE(block.data() + used, static_cast<std::uint32_t>(size - used));
      HVNQTMovie::StoreU32BE(block.data() + used + 4, HVNQTMovie::atom::kSkip);
    }
    return block;
  }

 private:
  std::vector<std::uint8_t> children_;
  bool zeroPadding_ = false;
};

}  // namespace kestrix::test
