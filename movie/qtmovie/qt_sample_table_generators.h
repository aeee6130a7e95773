#pragma once
// The six sample-table generators: each expands one table of a track from its
// compact records while the header is written.
#include "movie/qtmovie/qt_atom_tree.h"

namespace HVNQTMovie {

class QTWriterTrack;

class TrackTableGenerator : public QTAtomDataGenerator {
 public:
  explicit TrackTableGenerator(const QTWriterTrack& track) : track_(track) {}

 protected:
  const QTWriterTrack& track_;
};

#define KX_DECLARE_TABLE_GENERATOR(Name)                                 \
  class Name final : public TrackTableGenerator {                        \
   public:                                                               \
    using TrackTableGenerator::TrackTableGenerator;                      \
    uint64_t GetSize() const override;                                   \
    void Generate(QTMovieHeaderSerialiser& serialiser) const override;   \
  };

KX_DECLARE_TABLE_GENERATOR(TimeToSampleGenerator)       // "stts"
KX_DECLARE_TABLE_GENERATOR(SampleToChunkGenerator)      // "stsc"
KX_DECLARE_TABLE_GENERATOR(SampleSizeGenerator)         // "stsz"
KX_DECLARE_TABLE_GENERATOR(ChunkOffsetGenerator)        // "co64"
KX_DECLARE_TABLE_GENERATOR(SyncSamplesGenerator)        // "stss"
KX_DECLARE_TABLE_GENERATOR(CompositionOffsetGenerator)  // "ctts"

#undef KX_DECLARE_TABLE_GENERATOR

}  // namespace HVNQTMovie
