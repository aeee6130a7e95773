/*
 * Builds a movie image in memory, sample data first and the describing atoms after it. BuildMovie
 * notes where each chunk lands while it appends the samples, then hands these layouts to
 * TrackAtom, so the offset tables are written with final values and only the media data size is
 * patched later. The smaller builders return finished atoms with their sizes set, and outer atoms
 * are made by joining them, which is why inner parts are completed first. An empty byte vector
 * stands for an absent optional atom and adds nothing when joined.
 */
#include "support/qt_reader_movie_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kestrix::test {

ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

ByteVector Atom(const char (&type)[5], const ByteVector& payload) {
  return AtomBuilder().Begin(type).Bytes(payload).End().Take();
}

ByteVector Atom(const char (&type)[5], std::initializer_list<ByteVector> parts) { return Atom(type, Concat(parts)); }

ByteVector LargeAtom(const char (&type)[5], const ByteVector& payload) {
  return AtomBuilder().BeginLarge(type).Bytes(payload).End().Take();
}

namespace {

// Sample entries are sized like atoms, typed by their format.
void SoundEntryHead(AtomBuilder& w, const char (&format)[5], uint16_t version) {
  // Leaves the entry open: the caller appends the fields of its version and then calls End.
  w.Begin(format).Zeros(6).U16(1).U16(version).U16(0).U32(0);
}

void Matrix(AtomBuilder& w) {
  // The identity matrix: 1.0 is 0x10000 in the 16.16 entries and 0x40000000 in the last one, which
  // is 2.30.
  for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) w.U32(v);
}

uint32_t Code(const std::string& code) {
  if (code.size() != 4) throw std::invalid_argument("four characters expected");
  // The first character goes to the top byte, so "meta" becomes 0x6D657461. The uint8_t casts keep
  // characters above 0x7F from sign-extending into the other bytes.
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
         uint32_t(uint8_t(code[3]));
}

ByteVector AtomOfCode(const std::string& type, const ByteVector& payload) {
  AtomBuilder w;
  // The header is written by hand because the type is known only at run time; the 8 counts the
  // size and type fields themselves.
  w.U32(static_cast<uint32_t>(payload.size() + 8)).U32(Code(type)).Bytes(payload);
  return w.Take();
}

}  // namespace

ByteVector VideoEntry(const char (&format)[5], uint16_t width, uint16_t height, const ByteVector& extensions) {
  AtomBuilder w;
  w.Begin(format).Zeros(6).U16(1).U16(0).U16(0).U32(0).U32(0).U32(0);
  w.U16(width).U16(height).U32(72u << 16).U32(72u << 16).U32(0).U16(1).Zeros(32).U16(0).U16(0xFFFF);
  w.Bytes(extensions);
  return w.End().Take();
}

ByteVector SoundEntryV0(const char (&format)[5], uint16_t channels, uint16_t bits, uint32_t rate) {
  AtomBuilder w;
  SoundEntryHead(w, format, 0);
  // The rate is 16.16 fixed point, so whole rates up to 65535 fit: 48000 is stored as 0xBB800000.
  w.U16(channels).U16(bits).U16(0).U16(0).U32(rate << 16);
  return w.End().Take();
}

ByteVector SoundEntryV1(const char (&format)[5], uint16_t channels, uint16_t bits, uint32_t rate,
                        uint32_t bytesPerFrame, const ByteVector& extensions) {
  AtomBuilder w;
  SoundEntryHead(w, format, 1);
  w.U16(channels).U16(bits).U16(0xFFFF).U16(0).U32(rate << 16);
  // Bytes per packet are those of one channel: 6 bytes per frame in 2 channels give 3. The lower
  // bound of 1 avoids dividing by zero when a test asks for no channels.
  w.U32(1).U32(bytesPerFrame / std::max<uint32_t>(channels, 1)).U32(bytesPerFrame).U32(2);
  w.Bytes(extensions);
  return w.End().Take();
}

ByteVector SoundEntryV2(const char (&format)[5], uint32_t channels, uint32_t bits, double rate, uint32_t flags,
                        uint32_t bytesPerPacket) {
  AtomBuilder w;
  SoundEntryHead(w, format, 2);
  // The old fields hold the constants version 2 prescribes; the real rate and channel count
  // follow, the rate as the bit pattern of a double.
  w.U16(3).U16(16).U16(0xFFFE).U16(0).U32(65536).U32(72).U64(std::bit_cast<uint64_t>(rate)).U32(channels).U32(0x7F000000);
  w.U32(bits).U32(flags).U32(bytesPerPacket).U32(1);
  return w.End().Take();
}

ByteVector TimecodeEntry(uint32_t flags, uint32_t timeScale, uint32_t frameDuration, uint8_t frames) {
  AtomBuilder w;
  w.Begin("tmcd").Zeros(6).U16(1).U32(0).U32(flags).U32(timeScale).U32(frameDuration).U8(frames).U8(0);
  return w.End().Take();
}

ByteVector MebxEntry(const std::vector<MebxKey>& keys) {
  ByteVector keyAtoms;
  for (const MebxKey& key : keys) {
    AtomBuilder keyd;
    keyd.U32(Code(key.keyNamespace)).Text(key.name);
    AtomBuilder dtyp;
    dtyp.U32(key.datatypeNamespace);
    // Namespace 0 is followed by the number of a well-known type, any other by a type name, for
    // which the key's own name serves.
    if (key.datatypeNamespace == 0) {
      dtyp.U32(key.wellKnownType);
    } else {
      dtyp.Text(key.name);
    }
    const ByteVector body = Concat({Atom("keyd", keyd.Take()), Atom("dtyp", dtyp.Take())});
    // The local id becomes the atom's type, so an id that is not four characters long throws here.
    const ByteVector atom = AtomOfCode(key.localId, body);
    keyAtoms.insert(keyAtoms.end(), atom.begin(), atom.end());
  }
  AtomBuilder head;
  head.Zeros(6).U16(1);
  return Atom("mebx", {head.Take(), Atom("keys", keyAtoms)});
}

ByteVector WaveWithEnda(bool littleEndian) {
  AtomBuilder frma;
  frma.Code("in24");
  AtomBuilder enda;
  enda.U16(littleEndian ? 1 : 0);
  return Atom("wave", {Atom("frma", frma.Take()), Atom("enda", enda.Take()), ByteVector(8, 0)});
}

ByteVector U32Atom(const char (&type)[5], uint32_t value) {
  AtomBuilder w;
  w.U32(value);
  return Atom(type, w.Take());
}

namespace {

// Parallel lists with one element per chunk of a track: the file offset of its first byte and its
// sample count.
struct ChunkLayout {
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> samplesInChunk;
};

ByteVector TrackAtom(const TestTrack& track, uint32_t trackId, uint32_t movieTimeScale, const ChunkLayout& chunks) {
  const uint8_t v = track.headerVersion;
  // The media duration is the sum of the deltas, in the track's own time scale, unlike
  // trackDuration, which the caller sets.
  uint64_t mediaDuration = 0;
  for (uint32_t d : track.sampleDeltas) mediaDuration += d;

  AtomBuilder tkhd;
  // The version sits in the top byte above 24 bits of flags: version 1 gives 0x0100000F.
  tkhd.U32((uint32_t{v} << 24) | 15);
  // Version 1 widens the two times and the duration to 64 bits; the track id stays at 32.
  if (v == 1) {
    tkhd.U64(0).U64(0).U32(trackId).U32(0).U64(track.trackDuration);
  } else {
    tkhd.U32(0).U32(0).U32(trackId).U32(0).U32(track.trackDuration);
  }
  // Volume is 8.8 fixed point, so 0x100 is full volume; tracks other than sound get 0.
  tkhd.Zeros(8).U16(0).U16(0).U16(track.handler == "soun" ? 0x100 : 0).U16(0);
  Matrix(tkhd);
  tkhd.U32(track.tkhdWidth << 16).U32(0);

  ByteVector edts;
  if (!track.edits.empty()) {
    AtomBuilder elst;
    elst.U32(0).U32(static_cast<uint32_t>(track.edits.size()));
    // The cast keeps the bits of a negative media time, so -1, which marks an empty edit, is
    // stored as 0xFFFFFFFF.
    for (const EditEntry& e : track.edits) elst.U32(e.segmentDuration).U32(uint32_t(e.mediaTime)).U32(e.mediaRate);
    edts = Atom("edts", {Atom("elst", elst.Take())});
  }

  AtomBuilder mdhd;
  mdhd.U32(uint32_t{v} << 24);
  if (v == 1) {
    mdhd.U64(0).U64(0).U32(track.timeScale).U64(mediaDuration);
  } else {
    mdhd.U32(0).U32(0).U32(track.timeScale).U32(static_cast<uint32_t>(mediaDuration));
  }
  mdhd.U16(0).U16(0);

  AtomBuilder hdlr;
  hdlr.U32(0).Code("mhlr").U32(Code(track.handler)).Code("appl").U32(0).U32(0).U8(4).Text("Test");

  AtomBuilder stsd;
  stsd.U32(0).U32(1).Bytes(track.sampleEntry);

  AtomBuilder stts;
  {
    // Runs of equal deltas as count and delta: 1001, 1001, 1000 become (2, 1001) and (1, 1000).
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t d : track.sampleDeltas) {
      if (!runs.empty() && runs.back().second == d) {
        ++runs.back().first;
      } else {
        runs.push_back({1, d});
      }
    }
    stts.U32(0).U32(static_cast<uint32_t>(runs.size()));
    for (auto [count, delta] : runs) stts.U32(count).U32(delta);
  }

  AtomBuilder stsc;
  {
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk, samples per chunk
    for (size_t c = 0; c < chunks.samplesInChunk.size(); ++c) {
      // A new entry is needed only where the count changes, since an entry holds until the next
      // one's first chunk. Chunks count from 1, so 5, 5, 2 samples give (1, 5) and (3, 2).
      if (runs.empty() || runs.back().second != chunks.samplesInChunk[c]) {
        runs.push_back({static_cast<uint32_t>(c + 1), chunks.samplesInChunk[c]});
      }
    }
    stsc.U32(0).U32(static_cast<uint32_t>(runs.size()));
    for (auto [first, perChunk] : runs) stsc.U32(first).U32(perChunk).U32(track.descriptionId);
  }

  AtomBuilder stsz;
  {
    // A track without samples does not count as uniform, since it has no first size to write; it
    // gets the table form with a count of 0.
    const bool allSame = !track.sampleSizes.empty() &&
                         std::all_of(track.sampleSizes.begin(), track.sampleSizes.end(),
                                     [&](uint32_t s) { return s == track.sampleSizes[0]; });
    const uint32_t count = static_cast<uint32_t>(track.sampleSizes.size());
    // The forced size wins even where it disagrees with sampleSizes, and the sample data keeps its
    // real sizes.
    if (track.forcedConstantSize != 0) {
      stsz.U32(0).U32(track.forcedConstantSize).U32(count);
    } else if (allSame && track.constantSizeField) {
      stsz.U32(0).U32(track.sampleSizes[0]).U32(count);
    } else {
      // A constant size of 0 tells the reader that a table with one size per sample follows.
      stsz.U32(0).U32(0).U32(count);
      for (uint32_t s : track.sampleSizes) stsz.U32(s);
    }
  }

  AtomBuilder offsets;
  offsets.U32(0).U32(static_cast<uint32_t>(chunks.offsets.size()));
  for (uint64_t o : chunks.offsets) {
    // The entry width chosen here has to agree with the atom type chosen below, "co64" or "stco",
    // as the type alone tells a reader the width.
    if (track.sixtyFourBitOffsets) {
      offsets.U64(o);
    } else {
      offsets.U32(static_cast<uint32_t>(o));
    }
  }

  ByteVector tables = Concat({Atom("stsd", stsd.Take()), Atom("stts", stts.Take()), Atom("stsc", stsc.Take()),
                              Atom("stsz", stsz.Take()),
                              track.sixtyFourBitOffsets ? Atom("co64", offsets.Take()) : Atom("stco", offsets.Take())});
  if (!track.compositionOffsets.empty()) {
    std::vector<std::pair<uint32_t, int32_t>> runs;
    for (int32_t o : track.compositionOffsets) {
      if (!runs.empty() && runs.back().second == o) {
        ++runs.back().first;
      } else {
        runs.push_back({1, o});
      }
    }
    AtomBuilder ctts;
    // Version 1 makes the offsets signed, so -1001, stored as 0xFFFFFC17, reads back as negative.
    ctts.U32(1u << 24).U32(static_cast<uint32_t>(runs.size()));
    for (auto [count, offset] : runs) ctts.U32(count).U32(uint32_t(offset));
    tables = Concat({tables, Atom("ctts", ctts.Take())});
  }
  if (!track.syncSamples.empty()) {
    AtomBuilder stss;
    stss.U32(0).U32(static_cast<uint32_t>(track.syncSamples.size()));
    for (uint32_t s : track.syncSamples) stss.U32(s);
    tables = Concat({tables, Atom("stss", stss.Take())});
  }
  (void)movieTimeScale;
  const ByteVector minf = Atom("minf", {Atom("stbl", tables)});
  const ByteVector mdia = Atom("mdia", {Atom("mdhd", mdhd.Take()), Atom("hdlr", hdlr.Take()), minf});
  return Atom("trak", {Atom("tkhd", tkhd.Take()), edts, mdia});
}

ByteVector MetadataAtom(const std::vector<TestMetadataItem>& items) {
  AtomBuilder hdlr;
  hdlr.U32(0).U32(0).Code("mdta").U32(0).U32(0).U32(0);
  AtomBuilder keys;
  keys.U32(0).U32(static_cast<uint32_t>(items.size()));
  AtomBuilder ilst;
  uint32_t index = 0;
  for (const TestMetadataItem& item : items) {
    keys.U32(static_cast<uint32_t>(item.key.size() + 8)).Code("mdta").Text(item.key);
    // Items refer to their key by its place in "keys", counted from 1, so both lists have to grow
    // in the same order.
    ++index;
    // The 24 is 8 bytes of item header and 16 of "data" header, and the inner size leaves out the
    // first 8: a 4-byte value gives 28 and 20.
    ilst.U32(static_cast<uint32_t>(item.value.size() + 24)).U32(index);
    ilst.U32(static_cast<uint32_t>(item.value.size() + 16)).Code("data").U32(item.type).U32(0).Bytes(item.value);
  }
  return Atom("meta", {Atom("hdlr", hdlr.Take()), Atom("keys", keys.Take()), Atom("ilst", ilst.Take())});
}

}  // namespace

BuiltMovie BuildMovie(const TestMovie& movie) {
  BuiltMovie built;
  ByteVector& file = built.bytes;
  AtomBuilder head;
  // The "mdat" size stays 0 until the samples are in place. The padding below puts the first
  // sample at offset 4096.
  head.U32(8).Code("wide").U32(0).Code("mdat");
  file = head.Take();
  file.resize(4096, 0);

  std::vector<ChunkLayout> layouts(movie.tracks.size());
  built.sampleOffsets.resize(movie.tracks.size());
  for (size_t t = 0; t < movie.tracks.size(); ++t) {
    const TestTrack& track = movie.tracks[t];
    size_t sample = 0;
    size_t chunk = 0;
    while (sample < track.sampleSizes.size()) {
      uint32_t perChunk = 1;
      if (!track.samplesPerChunk.empty()) {
        // The last value repeats, so 3, 2 over nine samples gives chunks of 3, 2, 2, 2. It has to
        // be at least 1 for the loop to advance.
        perChunk = track.samplesPerChunk[std::min(chunk, track.samplesPerChunk.size() - 1)];
      }
      // The final chunk takes only what is left: five samples at two per chunk give 2, 2, 1.
      perChunk = static_cast<uint32_t>(std::min<size_t>(perChunk, track.sampleSizes.size() - sample));
      layouts[t].offsets.push_back(file.size());
      layouts[t].samplesInChunk.push_back(perChunk);
      for (uint32_t i = 0; i < perChunk; ++i, ++sample) {
        built.sampleOffsets[t].push_back(file.size());
        for (uint32_t k = 0; k < track.sampleSizes[sample]; ++k) file.push_back(SampleByte(t, sample + 1, k));
      }
      // The gap also follows the last chunk and counts as media data. Later offsets come from the
      // file size, so they skip it.
      file.insert(file.end(), track.gapAfterChunk, 0);
      ++chunk;
    }
  }
  built.moovOffset = file.size();
  // The "mdat" atom starts at byte 8, after "wide", and runs up to "moov". With no samples its
  // size is 4096 - 8 = 4088, stored high byte first.
  const uint32_t mdatSize = static_cast<uint32_t>(built.moovOffset - 8);
  file[8] = uint8_t(mdatSize >> 24);
  file[9] = uint8_t(mdatSize >> 16);
  file[10] = uint8_t(mdatSize >> 8);
  file[11] = uint8_t(mdatSize);

  uint64_t longest = 0;
  ByteVector traks;
  for (size_t t = 0; t < movie.tracks.size(); ++t) {
    // Track durations are compared unconverted, so they have to be given in the movie's time
    // scale.
    longest = std::max<uint64_t>(longest, movie.tracks[t].trackDuration);
    const ByteVector trak = TrackAtom(movie.tracks[t], static_cast<uint32_t>(t + 1), movie.timeScale, layouts[t]);
    traks.insert(traks.end(), trak.begin(), trak.end());
  }
  AtomBuilder mvhd;
  mvhd.U32(uint32_t{movie.headerVersion} << 24);
  if (movie.headerVersion == 1) {
    mvhd.U64(0).U64(0).U32(movie.timeScale).U64(longest);
  } else {
    mvhd.U32(0).U32(0).U32(movie.timeScale).U32(static_cast<uint32_t>(longest));
  }
  mvhd.U32(0x10000).U16(0x100).Zeros(10);
  Matrix(mvhd);
  // The next free track id: tracks are numbered from 1, so two tracks give 3.
  mvhd.Zeros(24).U32(static_cast<uint32_t>(movie.tracks.size() + 1));
  const ByteVector moov =
      Atom("moov", {Atom("mvhd", mvhd.Take()), traks, movie.metadata.empty() ? ByteVector{} : MetadataAtom(movie.metadata)});
  file.insert(file.end(), moov.begin(), moov.end());
  return built;
}

TestTrack VideoTrack(uint32_t frames, uint32_t frameSize, uint32_t frameDuration) {
  TestTrack track;
  track.handler = "vide";
  track.timeScale = 24000;
  track.sampleEntry =
      VideoEntry("kxr1", 1920, 1080, Concat({U32Atom("bver", 1), U32Atom("ctrn", 1), U32Atom("bfdn", frameDuration)}));
  track.sampleSizes.assign(frames, frameSize);
  track.sampleDeltas.assign(frames, frameDuration);
  // This is in the track's units and fits the movie header only while the movie's time scale is
  // 24000 too, as it is by default.
  track.trackDuration = frames * frameDuration;
  return track;
}

TestTrack AudioTrack(const ByteVector& entry, uint32_t rate, uint32_t samples, uint32_t samplesPerChunk,
                     uint32_t bytesPerSample) {
  TestTrack track;
  track.handler = "soun";
  track.timeScale = rate;
  track.sampleEntry = entry;
  track.sampleSizes.assign(samples, bytesPerSample);
  track.sampleDeltas.assign(samples, 1);
  track.samplesPerChunk = {samplesPerChunk};
  // "stsz" then states a size of 1 for each sample, while the file holds bytesPerSample bytes for
  // it.
  track.forcedConstantSize = 1;
  return track;
}

TestTrack TimecodeTrack(uint32_t timeScale, uint32_t frameDuration) {
  TestTrack track;
  track.handler = "tmcd";
  track.timeScale = timeScale;
  // The frame count per second is rounded up, so 24000 / 1001 = 23.98 gives 24. frameDuration must
  // not be 0.
  track.sampleEntry = TimecodeEntry(2, timeScale, frameDuration,
                                    static_cast<uint8_t>((timeScale + frameDuration - 1) / frameDuration));
  track.sampleSizes = {4};
  track.sampleDeltas = {1};
  return track;
}

TestTrack MotionTrack(const std::string& localId, const std::string& name, uint32_t samples) {
  TestTrack track;
  track.handler = "meta";
  track.timeScale = 1000;
  track.sampleEntry = MebxEntry({MebxKey{localId, name}});
  track.sampleSizes.assign(samples, 20);
  track.sampleDeltas.assign(samples, 1);
  // With 250 samples this makes chunks of 100, 100 and 50.
  track.samplesPerChunk = {100};
  return track;
}


}  // namespace kestrix::test
