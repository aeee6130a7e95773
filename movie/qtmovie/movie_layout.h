#pragma once
// The on-disk layout of a clip movie file, shared by the container writer and
// reader: atom and handler codes, fixed payload and sample-entry sizes, the
// movie-metadata data types, the 256-byte per-frame metadata block, the frame
// sample and the motion-data samples. Every multi-byte number in a movie file
// is big-endian; this header only describes where things are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace HVNQTMovie {

// A four-character code held as the big-endian value of its characters.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

namespace atom {
// Top level and movie header.
inline constexpr uint32_t kFtyp = FourCC("ftyp");
inline constexpr uint32_t kWide = FourCC("wide");
inline constexpr uint32_t kMdat = FourCC("mdat");
inline constexpr uint32_t kMoov = FourCC("moov");
inline constexpr uint32_t kMvhd = FourCC("mvhd");
inline constexpr uint32_t kTrak = FourCC("trak");
inline constexpr uint32_t kTkhd = FourCC("tkhd");
inline constexpr uint32_t kEdts = FourCC("edts");
inline constexpr uint32_t kElst = FourCC("elst");
inline constexpr uint32_t kTref = FourCC("tref");
inline constexpr uint32_t kMdia = FourCC("mdia");
inline constexpr uint32_t kMdhd = FourCC("mdhd");
inline constexpr uint32_t kHdlr = FourCC("hdlr");
inline constexpr uint32_t kMinf = FourCC("minf");
inline constexpr uint32_t kVmhd = FourCC("vmhd");
inline constexpr uint32_t kSmhd = FourCC("smhd");
inline constexpr uint32_t kGmhd = FourCC("gmhd");
inline constexpr uint32_t kGmin = FourCC("gmin");
inline constexpr uint32_t kTmcd = FourCC("tmcd");
inline constexpr uint32_t kTcmi = FourCC("tcmi");
inline constexpr uint32_t kClcp = FourCC("clcp");
inline constexpr uint32_t kDinf = FourCC("dinf");
inline constexpr uint32_t kDref = FourCC("dref");
inline constexpr uint32_t kAlis = FourCC("alis");
inline constexpr uint32_t kUrl = FourCC("url ");
// Sample tables.
inline constexpr uint32_t kStbl = FourCC("stbl");
inline constexpr uint32_t kStsd = FourCC("stsd");
inline constexpr uint32_t kStts = FourCC("stts");
inline constexpr uint32_t kStsc = FourCC("stsc");
inline constexpr uint32_t kStsz = FourCC("stsz");
inline constexpr uint32_t kStco = FourCC("stco");
inline constexpr uint32_t kCo64 = FourCC("co64");
inline constexpr uint32_t kStss = FourCC("stss");
inline constexpr uint32_t kCtts = FourCC("ctts");
inline constexpr uint32_t kCslg = FourCC("cslg");
// Sample-entry extensions.
inline constexpr uint32_t kBver = FourCC("bver");
inline constexpr uint32_t kCtrn = FourCC("ctrn");
inline constexpr uint32_t kBfdn = FourCC("bfdn");
inline constexpr uint32_t kWave = FourCC("wave");
inline constexpr uint32_t kFrma = FourCC("frma");
inline constexpr uint32_t kEnda = FourCC("enda");
// Timed metadata sample entry.
inline constexpr uint32_t kMebx = FourCC("mebx");
inline constexpr uint32_t kKeyd = FourCC("keyd");
inline constexpr uint32_t kDtyp = FourCC("dtyp");
// Movie metadata.
inline constexpr uint32_t kMeta = FourCC("meta");
inline constexpr uint32_t kKeys = FourCC("keys");
inline constexpr uint32_t kIlst = FourCC("ilst");
inline constexpr uint32_t kData = FourCC("data");
inline constexpr uint32_t kMdta = FourCC("mdta");
// Handler words.
inline constexpr uint32_t kMhlr = FourCC("mhlr");
inline constexpr uint32_t kDhlr = FourCC("dhlr");
inline constexpr uint32_t kAppl = FourCC("appl");
inline constexpr uint32_t kVide = FourCC("vide");
inline constexpr uint32_t kSoun = FourCC("soun");
// Per-frame metadata block.
inline constexpr uint32_t kHvnf = FourCC("hvnf");
inline constexpr uint32_t kSkip = FourCC("skip");
}  // namespace atom

// Sample formats and brands.
namespace format {
inline constexpr uint32_t kSowt = FourCC("sowt");  // 16-bit little-endian PCM
inline constexpr uint32_t kTwos = FourCC("twos");  // 16-bit big-endian PCM
inline constexpr uint32_t kIn24 = FourCC("in24");
inline constexpr uint32_t kIn32 = FourCC("in32");
inline constexpr uint32_t kLpcm = FourCC("lpcm");
inline constexpr uint32_t kBrandIsom = FourCC("isom");
inline constexpr uint32_t kBrandIso4 = FourCC("iso4");
inline constexpr uint32_t kBrandAvc1 = FourCC("avc1");
inline constexpr uint32_t kBrandQt = FourCC("qt  ");
}  // namespace format

// Where things sit in the file.
inline constexpr uint64_t kDefaultSectorSize = 4096;
inline constexpr uint64_t kFirstSampleOffset = 4096;
inline constexpr uint64_t kAtomHeaderSize = 8;
inline constexpr uint64_t kLargeAtomHeaderSize = 16;
// The media data reaching this many bytes (from its header to "moov") needs
// the 64-bit "mdat" header instead of "wide" + 32-bit "mdat".
inline constexpr uint64_t kLargeMediaDataThreshold = (uint64_t(1) << 32) + 8;

// Writer open flags.
inline constexpr uint32_t kOpenIsoBrand = 1;   // ISO "ftyp" and a URL data reference
inline constexpr uint32_t kOpenAvcBrand = 2;   // with kOpenIsoBrand: "avc1" compatible brand
inline constexpr uint32_t kOpenNoFtyp = 4;     // no "ftyp" (the trim writer)
// Video and timecode tracks end where the video ends: a longer track of
// another kind lengthens neither (the trim writer, whose readers count frames
// by the video track's duration).
inline constexpr uint32_t kOpenVideoKeepsItsLength = 8;
inline constexpr uint64_t kFtypIsoSize = 28;
inline constexpr uint64_t kFtypQtSize = 24;
inline constexpr uint32_t kFtypQtMinorVersion = 0x20050300;

// Track kinds as the writer's track descriptions number them.
enum class TrackKind : uint32_t {
  Video = 0,
  Sound = 1,
  Timecode = 2,
  TimedMetadata = 3,
  ClosedCaption = 4,
};

inline constexpr uint32_t kNoTrackId = 0xFFFFFFFF;

// Fixed payload sizes of the header atoms (bytes after the 8-byte header).
inline constexpr size_t kMvhdPayloadSize = 100;
inline constexpr size_t kTkhdPayloadSize = 84;
inline constexpr size_t kMdhdPayloadSize = 24;
inline constexpr size_t kElstEntrySize = 12;
inline constexpr size_t kTrefEntrySize = 12;
inline constexpr size_t kGminPayloadSize = 16;
inline constexpr size_t kCslgPayloadSize = 24;
inline constexpr size_t kMetaHandlerPayloadSize = 24;

// "mvhd" payload offsets.
namespace mvhd {
inline constexpr size_t kCreationTime = 4;
inline constexpr size_t kModificationTime = 8;
inline constexpr size_t kTimeScale = 12;
inline constexpr size_t kDuration = 16;
inline constexpr size_t kPreferredRate = 20;
inline constexpr size_t kPreferredVolume = 24;
inline constexpr size_t kMatrix = 36;
inline constexpr size_t kPreviewTime = 72;
inline constexpr size_t kNextTrackId = 96;
static_assert(kModificationTime == kCreationTime + 4 && kTimeScale == kModificationTime + 4);
static_assert(kDuration == kTimeScale + 4 && kPreferredRate == kDuration + 4);
static_assert(kPreferredVolume == kPreferredRate + 4 && kMatrix == kPreferredVolume + 2 + 10);
static_assert(kMatrix + 36 == kPreviewTime);
static_assert(kPreviewTime + 6 * 4 == kNextTrackId);
static_assert(kNextTrackId + 4 == kMvhdPayloadSize);
}  // namespace mvhd

// "tkhd" payload offsets.
namespace tkhd {
inline constexpr uint32_t kFlagsEnabledInMoviePreviewPoster = 15;
inline constexpr size_t kCreationTime = 4;
inline constexpr size_t kModificationTime = 8;
inline constexpr size_t kTrackId = 12;
inline constexpr size_t kDuration = 20;
inline constexpr size_t kLayer = 32;
inline constexpr size_t kAlternateGroup = 34;
inline constexpr size_t kVolume = 36;
inline constexpr size_t kMatrix = 40;
inline constexpr size_t kWidth = 76;
inline constexpr size_t kHeight = 80;
static_assert(kModificationTime == kCreationTime + 4 && kTrackId == kModificationTime + 4);
static_assert(kDuration == kTrackId + 4 + 4 && kLayer == kDuration + 4 + 8);
static_assert(kAlternateGroup == kLayer + 2 && kVolume == kAlternateGroup + 2 && kMatrix == kVolume + 2 + 2);
static_assert(kMatrix + 36 == kWidth && kHeight == kWidth + 4);
static_assert(kHeight + 4 == kTkhdPayloadSize);
}  // namespace tkhd

// "mdhd" payload offsets.
namespace mdhd {
inline constexpr size_t kCreationTime = 4;
inline constexpr size_t kModificationTime = 8;
inline constexpr size_t kTimeScale = 12;
inline constexpr size_t kDuration = 16;
inline constexpr size_t kLanguage = 20;
static_assert(kModificationTime == kCreationTime + 4 && kTimeScale == kModificationTime + 4);
static_assert(kDuration == kTimeScale + 4 && kLanguage == kDuration + 4);
static_assert(kLanguage + 4 == kMdhdPayloadSize);
}  // namespace mdhd

// The identity matrix of "mvhd" and "tkhd": 16.16 except the last column (2.30).
inline constexpr std::array<uint32_t, 9> kIdentityMatrix = {
    0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

inline constexpr uint32_t kFixed16_16One = 0x00010000;
inline constexpr uint16_t kFixed8_8One = 0x0100;

// Media handlers by track kind.
struct MediaHandlerInfo {
  uint32_t subtype;
  std::string_view name;
  uint32_t component_flags;
  uint32_t component_flags_mask;
};
inline constexpr MediaHandlerInfo kVideoHandler = {atom::kVide, "Apple Video Media Handler", 0x10000000, 0x1021E};
inline constexpr MediaHandlerInfo kSoundHandler = {atom::kSoun, "Apple Sound Media Handler", 0, 0};
inline constexpr MediaHandlerInfo kTimecodeHandler = {atom::kTmcd, "Time Code Media Handler", 0, 0};
inline constexpr MediaHandlerInfo kTimedMetadataHandler = {atom::kMeta, "Timed Metadata Media Handler", 0, 0};
inline constexpr MediaHandlerInfo kClosedCaptionHandler = {atom::kClcp, "Closed Caption Media Handler", 0, 0};
inline constexpr MediaHandlerInfo kAliasDataHandler = {atom::kAlis, "Apple Alias Data Handler", 0x10000001, 0x10236};
inline constexpr std::string_view kTimecodeFontName = "Lucida Grande";
// A media "hdlr" payload before its counted name: version/flags, component
// type, subtype, manufacturer, flags, mask.
inline constexpr size_t kHandlerFixedPayloadSize = 24;

// Sample entries inside "stsd" (sizes include the entry's own 8-byte header).
inline constexpr size_t kVideoSampleEntrySize = 86;
inline constexpr size_t kSoundEntryV1Size = 52;
inline constexpr size_t kSoundEntryV2Size = 72;
inline constexpr size_t kTimecodeEntrySize = 34;
inline constexpr size_t kClosedCaptionEntrySize = 16;
inline constexpr size_t kStsdHeaderSize = 8;  // version/flags, entry count
// Offset of the first entry's size field inside the "stsd" payload; grows by
// the extension atoms that follow the entry.
inline constexpr size_t kStsdEntrySizeOffset = 8;

namespace video_entry {
inline constexpr size_t kFormat = 4;
inline constexpr size_t kDataReferenceIndex = 14;
inline constexpr size_t kWidth = 32;
inline constexpr size_t kHeight = 34;
inline constexpr size_t kHorizontalResolution = 36;
inline constexpr size_t kVerticalResolution = 40;
inline constexpr size_t kFrameCount = 48;
inline constexpr size_t kCompressorName = 50;
inline constexpr size_t kDepth = 82;
inline constexpr size_t kColourTableId = 84;
inline constexpr uint32_t kResolution72 = 72u << 16;
// Size, format, 6 reserved bytes, data reference index, then version,
// revision, vendor, temporal and spatial quality before the picture size.
static_assert(kDataReferenceIndex == kFormat + 4 + 6 && kWidth == kDataReferenceIndex + 2 + 2 + 2 + 4 + 4 + 4);
static_assert(kHeight == kWidth + 2 && kHorizontalResolution == kHeight + 2);
static_assert(kVerticalResolution == kHorizontalResolution + 4 && kFrameCount == kVerticalResolution + 4 + 4);
static_assert(kCompressorName == kFrameCount + 2);
static_assert(kCompressorName + 32 == kDepth && kColourTableId == kDepth + 2);
static_assert(kColourTableId + 2 == kVideoSampleEntrySize);
}  // namespace video_entry

namespace sound_entry {
inline constexpr size_t kDataReferenceIndex = 14;
inline constexpr size_t kVersion = 16;
inline constexpr size_t kChannels = 24;
inline constexpr size_t kSampleSize = 26;
inline constexpr size_t kCompressionId = 28;
inline constexpr size_t kSampleRate = 32;
// Version 1.
inline constexpr size_t kSamplesPerPacket = 36;
inline constexpr size_t kBytesPerPacket = 40;
inline constexpr size_t kBytesPerFrame = 44;
inline constexpr size_t kBytesPerSample = 48;
static_assert(kVersion == kDataReferenceIndex + 2 && kChannels == kVersion + 2 + 2 + 4);
static_assert(kSampleSize == kChannels + 2 && kCompressionId == kSampleSize + 2);
static_assert(kSampleRate == kCompressionId + 2 + 2 && kSamplesPerPacket == kSampleRate + 4);
static_assert(kBytesPerPacket == kSamplesPerPacket + 4 && kBytesPerFrame == kBytesPerPacket + 4);
static_assert(kBytesPerSample == kBytesPerFrame + 4);
static_assert(kBytesPerSample + 4 == kSoundEntryV1Size);
// Version 2.
inline constexpr size_t kV2StructSize = 36;
inline constexpr size_t kV2SampleRate = 40;  // 64-bit float
inline constexpr size_t kV2Channels = 48;
inline constexpr size_t kV2Always7F000000 = 52;
inline constexpr size_t kV2BitsPerChannel = 56;
inline constexpr size_t kV2FormatFlags = 60;
inline constexpr size_t kV2BytesPerPacket = 64;
inline constexpr size_t kV2FramesPerPacket = 68;
static_assert(kV2StructSize == kSampleRate + 4 && kV2SampleRate == kV2StructSize + 4);
static_assert(kV2Channels == kV2SampleRate + 8 && kV2Always7F000000 == kV2Channels + 4);
static_assert(kV2BitsPerChannel == kV2Always7F000000 + 4 && kV2FormatFlags == kV2BitsPerChannel + 4);
static_assert(kV2BytesPerPacket == kV2FormatFlags + 4 && kV2FramesPerPacket == kV2BytesPerPacket + 4);
static_assert(kV2FramesPerPacket + 4 == kSoundEntryV2Size);
inline constexpr uint32_t kV2FlagSignedPacked = 12;
inline constexpr uint32_t kV2FlagBigEndian = 2;
// The version-1 sample-rate field is 16.16: rates from 65536 Hz on do not fit.
inline constexpr uint32_t kMaxV1SampleRate = 65535;
inline constexpr size_t kWavePayloadSize = 30;
}  // namespace sound_entry

namespace timecode_entry {
inline constexpr size_t kDataReferenceIndex = 14;
inline constexpr size_t kFlags = 20;
inline constexpr size_t kTimeScale = 24;
inline constexpr size_t kFrameDuration = 28;
inline constexpr size_t kFrameCount = 32;
static_assert(kFlags == kDataReferenceIndex + 2 + 4 && kTimeScale == kFlags + 4);
static_assert(kFrameDuration == kTimeScale + 4 && kFrameCount == kFrameDuration + 4);
static_assert(kFrameCount + 2 == kTimecodeEntrySize);
inline constexpr uint32_t kFlagDropFrame = 1;
inline constexpr uint32_t kFlag24HourMax = 2;
inline constexpr float kTrackHeight = 20.0f;
}  // namespace timecode_entry

// Movie metadata item data types ("data" atom type indicator).
namespace data_type {
inline constexpr uint32_t kUtf8 = 1;
inline constexpr uint32_t kUnsignedIntBE = 22;
inline constexpr uint32_t kFloat32BE = 23;
inline constexpr uint32_t kDimensionsF32 = 71;
inline constexpr uint32_t kU16BE = 76;
inline constexpr uint32_t kU32BE = 77;
}  // namespace data_type
// "keys" entry: {u32 size = name + 8, "mdta", name}; "ilst" item: {u32 size =
// value + 24, u32 key index (1-based), {u32 value + 16, "data", type, locale}, value}.
inline constexpr size_t kKeysEntryHeaderSize = 8;
inline constexpr size_t kIlstItemHeaderSize = 24;
inline constexpr size_t kKeysCountOffset = 4;

// ---------------------------------------------------------------------------
// The per-frame metadata block the writer puts at the start of every video
// sample: {u32 256, "hvnf"}, one child per per-frame key in key-table order,
// then a "skip" child filling the block. A child is {u32 value size + 8, tag,
// value}; values are big-endian per element.

inline constexpr size_t kPerFrameMetadataBlockSize = 256;
inline constexpr size_t kPerFrameMetadataBlockHeaderSize = 8;
// Readers accept any block whose size is a positive multiple of this.
inline constexpr size_t kPerFrameMetadataBlockGranule = 64;

struct PerFrameMetadataBlock {
  uint8_t bytes[kPerFrameMetadataBlockSize];
};
static_assert(sizeof(PerFrameMetadataBlock) == kPerFrameMetadataBlockSize);

struct PerFrameBlockChild {
  size_t offset;      // of the child's size field within the block
  uint32_t tag;
  size_t child_size;  // header included
};

// The block as written, with the 13 per-frame keys in key-table order.
inline constexpr std::array<PerFrameBlockChild, 14> kPerFrameBlockChildren = {{
    {8, FourCC("srte"), 16},
    {24, FourCC("shtv"), 32},
    {56, FourCC("innd"), 12},
    {68, FourCC("agpf"), 12},
    {80, FourCC("asct"), 12},
    {92, FourCC("asti"), 10},
    {102, FourCC("aptr"), 32},
    {134, FourCC("expo"), 12},
    {146, FourCC("fcln"), 32},
    {178, FourCC("dsnc"), 32},
    {210, FourCC("isoe"), 12},
    {222, FourCC("wkel"), 12},
    {234, FourCC("wtin"), 10},
    {244, atom::kSkip, 12},
}};

namespace detail {
constexpr bool PerFrameBlockChildrenAreContiguous() {
  size_t expected = kPerFrameMetadataBlockHeaderSize;
  for (const auto& child : kPerFrameBlockChildren) {
    if (child.offset != expected) return false;
    expected += child.child_size;
  }
  return expected == kPerFrameMetadataBlockSize;
}
}  // namespace detail
static_assert(detail::PerFrameBlockChildrenAreContiguous());
static_assert(kPerFrameBlockChildren.back().tag == atom::kSkip);
static_assert(kPerFrameMetadataBlockSize % kPerFrameMetadataBlockGranule == 0);

// A video sample: the per-frame metadata block immediately followed by the
// frame bitstream (which starts with the frame header).
struct FrameSample {
  static constexpr size_t kBlockOffset = 0;
  static constexpr size_t kBitstreamOffset = kPerFrameMetadataBlockSize;
  static constexpr uint64_t StoredSize(uint64_t bitstream_size) {
    return kPerFrameMetadataBlockSize + bitstream_size;
  }
};

// ---------------------------------------------------------------------------
// Motion data: one timed-metadata track per kind. Each stored sample is
// {u32 size = value size + 8, local key ID, value}, the value being three
// 32-bit IEEE floats, stored big-endian like every other number in the file.
// Writers convert from host order when they frame the samples and readers
// convert back when they deliver them, so callers on both sides see host floats.
struct MotionDataTrack {
  enum Kind : uint32_t { Gyroscope = 0, Accelerometer = 1 };
  static constexpr uint32_t kKindCount = 2;
  static constexpr uint32_t kFloatsPerSample = 3;
  static constexpr size_t kSampleHeaderSize = 8;
  static constexpr size_t kValueSize = kFloatsPerSample * 4;
  static constexpr size_t kStoredSampleSize = kSampleHeaderSize + kValueSize;
  // "keyd" namespace and the "dtyp" namespace of a type given by name.
  static constexpr uint32_t kKeyNamespace = FourCC("fiel");
  static constexpr uint32_t kDataTypeNamespaceByName = 1;
  // "mebx" payload before its "keys" child: 6 reserved bytes, data reference index.
  static constexpr size_t kMebxPayloadSize = 8;

  static constexpr std::array<uint32_t, kKindCount> kLocalKeyIds = {FourCC("mogy"), FourCC("moac")};
  // The key name is also the data type name.
  static constexpr std::array<std::string_view, kKindCount> kKeyNames = {
      "com.corwyn.camera.kx.motiondata.gyroscope",
      "com.corwyn.camera.kx.motiondata.accelerometer"};
};
static_assert(MotionDataTrack::kKeyNames[0].size() == 41);
static_assert(MotionDataTrack::kKeyNames[1].size() == 45);
static_assert(MotionDataTrack::kStoredSampleSize == 20);

// Codec extension atoms of the video sample entry, each a u32 big-endian.
inline constexpr uint32_t kBitstreamFormatVersion = 1;  // "bver"
inline constexpr uint32_t kDefaultSensorVariant = 1;    // "ctrn" when the source has none

}  // namespace HVNQTMovie
