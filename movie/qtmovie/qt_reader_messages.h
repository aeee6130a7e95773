/*
 * Gives the reader's code one shared definition of each error text, so that what is thrown and
 * what is compared cannot drift apart. The constants are inline, so all source files that include
 * them share one array per text. A text that ends in an open parenthesis is a prefix: the code
 * that throws appends the offending number and the closing parenthesis.
 */
#pragma once
// The fixed texts of the reader's failures. Callers and tests compare them.
namespace HVNQTMovie::ReaderMessage {

inline constexpr char kAtomHeader[] = "Failed reading atom header, corrupt file?";
inline constexpr char kIncompleteAtom[] = "Incomplete atom, corrupt file?";
inline constexpr char kAtomData[] = "Failed reading atom data, corrupt file?";
inline constexpr char kSecondMvhd[] = "Only support one mvhd atom, corrupt file?";
inline constexpr char kMvhdRead[] = "Failed reading mvhd atom, corrupt file?";
inline constexpr char kNoMvhd[] = "No mvhd atom found, corrupt file?";
// This text and the next end in "file corrupt?" where others say "corrupt file?"; evening out the
// wording would break an exact comparison.
inline constexpr char kMissingKeys[] = "Missing 'keys' child atom, file corrupt?";
inline constexpr char kMissingIlst[] = "Missing 'ilst' child atom, file corrupt?";
inline constexpr char kOneSampleEntry[] = "Only support 1 sample entry, file unsupported";
inline constexpr char kSampleNotInRange[] = "Invalid entry, sample not in range";
inline constexpr char kEditNotInRange[] = "Invalid entry, not in range";
// Thrown for an audio entry version above 2, and for a version 2 sample rate that is negative, not
// finite or at least 2^32.
inline constexpr char kUnsupportedSoundDesc[] = "Unsupported sound desc, file unsupported";
// Over-long text is refused with this message or the next, not cut to the limit.
inline constexpr char kKeyValueTooLong[] = "Maximum key value array size exceeded - the file may be corrupt";
inline constexpr char kDatatypeTooLong[] = "Maximum datatype array size exceeded - the file may be corrupt";
// The number follows in decimal, even when it is a four-character code: a key namespace of "udta"
// reads "(1969517665)" at the end of the message.
inline constexpr char kKeyNamespace[] = "Unsupported timed metadata key namespace (";
inline constexpr char kWellKnownType[] = "Unsupported timed metadata well-known type (";
inline constexpr char kDatatypeNamespace[] = "Unsupported timed metadata datatype namespace (";
inline constexpr char kCacheNoFile[] = "QTMovieReaderBuffer: no file given";
inline constexpr char kCacheNoDestination[] = "QTMovieReaderBuffer: dataOut array not given";
inline constexpr char kCacheAllocation[] = "QTMovieReaderBuffer: failed to allocate memory";
inline constexpr char kUnknownTrackType[] = "Unknown track type, file unsupported";
inline constexpr char kDescriptionId[] = "Invalid sample description id, corrupt file?";
inline constexpr char kChunkIndex[] = "Invalid chunk index";
inline constexpr char kChunkTable[] = "Chunk table too small, corrupt file?";
inline constexpr char kDestinationTooSmall[] = "dataOut array is too small";
inline constexpr char kSampleData[] = "Failed reading sample data, corrupt file?";
inline constexpr char kUnknownSampleSize[] = "unknown sample size, unsupported";
inline constexpr char kTrackIndex[] = "Track index out of range";

// Refusals of values that would make the reader divide by zero, wrap or read
// outside the structure that holds them.
inline constexpr char kTableEntry[] = "Invalid sample table entry, corrupt file?";
inline constexpr char kTimeScale[] = "Invalid time scale, corrupt file?";
inline constexpr char kAtomVersion[] = "Unsupported atom version, file unsupported";
inline constexpr char kMetadataKeyIndex[] = "Invalid metadata key index, corrupt file?";

}  // namespace HVNQTMovie::ReaderMessage
