/*
 * Writes a metadata cache as a JSON document by stepping a small state machine over tokens. Write
 * opens the object, goes through the clip keys and then the per-frame keys, and closes it; Emit
 * looks up the separator and the text for the step from the previous token in two tables built
 * from one list. Finished pieces go to the file at a running offset. A value that cannot be
 * written turns ok_ false and stops further output, while I/O errors leave as exceptions.
 */
#include "sidecar/sidecar_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <system_error>

#include "movie/metadata_keys.h"
#include "movie/timecode.h"
#include "platform/file.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_value_text.h"

namespace kestrix {
namespace {

using Kind = SidecarTokenKind;
using TextFunction = KtrxSidecarWriter::TextFunction;
using TokenTable = KtrxSidecarWriter::TokenTable;

void Tabs(std::uint8_t indent, std::string& out) { out.append(indent, '\t'); }

// Marks a permitted step that adds no text. It differs from a null table slot, which makes Emit
// report failure.
void Nothing(std::uint8_t, std::string_view, std::string&) {}
void Brace(std::uint8_t, std::string_view, std::string& out) { out += '{'; }
void Newline(std::uint8_t, std::string_view, std::string& out) { out += '\n'; }
void Comma(std::uint8_t, std::string_view, std::string& out) { out += ",\n"; }
void Colon(std::uint8_t, std::string_view, std::string& out) { out += ": "; }
void Key(std::uint8_t indent, std::string_view payload, std::string& out) {
  Tabs(indent, out);
  out += '"';
  out += payload;
  out += '"';
}
void KeyOpen(std::uint8_t indent, std::string_view payload, std::string& out) {
  Key(indent, payload, out);
  out += ": {";
}
void Payload(std::uint8_t, std::string_view payload, std::string& out) { out += payload; }
// The payload from WritePerFrameEntry already starts with its own tab, so with the tab added here
// at indent 1 an entry stands two tabs deep, one level below its key.
void Entry(std::uint8_t indent, std::string_view payload, std::string& out) {
  Tabs(indent, out);
  out += payload;
}
void CloseMember(std::uint8_t indent, std::string_view, std::string& out) {
  out += '\n';
  Tabs(indent, out);
  out += "},\n";
}
void CloseLast(std::uint8_t indent, std::string_view, std::string& out) {
  out += '\n';
  Tabs(indent, out);
  out += '}';
}

struct Cell {
  Kind previous, next;
  TextFunction separator, text;
};

// Steps not listed stay null and fail. PerFrameKey to EndMembers has no row, so a key must not
// come last without an entry. One clip key and one per-frame key take Start, Open, ClipKey,
// ClipValue, PerFrameKey, PerFrameEntry, EndMembers, EndDocument; the last two steps both use
// CloseLast, at indent 1 for the inner brace and at indent 0 for the outer one.
constexpr Cell kCells[] = {
    {Kind::Start, Kind::Open, Brace, Nothing},
    {Kind::Open, Kind::ClipKey, Newline, Key},
    {Kind::Open, Kind::PerFrameKey, Newline, KeyOpen},
    {Kind::Open, Kind::EndMembers, Nothing, Nothing},
    {Kind::ClipKey, Kind::ClipValue, Colon, Payload},
    {Kind::PerFrameKey, Kind::ClipKey, CloseMember, Key},
    {Kind::PerFrameKey, Kind::PerFrameKey, CloseMember, KeyOpen},
    {Kind::PerFrameKey, Kind::PerFrameEntry, Newline, Entry},
    {Kind::ClipValue, Kind::ClipKey, Comma, Key},
    {Kind::ClipValue, Kind::PerFrameKey, Comma, KeyOpen},
    {Kind::ClipValue, Kind::EndMembers, Nothing, Nothing},
    {Kind::PerFrameEntry, Kind::ClipKey, CloseMember, Key},
    {Kind::PerFrameEntry, Kind::PerFrameKey, CloseMember, KeyOpen},
    {Kind::PerFrameEntry, Kind::PerFrameEntry, Comma, Entry},
    {Kind::PerFrameEntry, Kind::EndMembers, CloseLast, Nothing},
    {Kind::EndMembers, Kind::EndDocument, CloseLast, Nothing},
};

constexpr TokenTable BuildTable(bool separators) {
  TokenTable table{};
  for (const Cell& cell : kCells) {
    table[static_cast<std::size_t>(cell.previous)][static_cast<std::size_t>(cell.next)] =
        separators ? cell.separator : cell.text;
  }
  return table;
}

constexpr TokenTable kSeparators = BuildTable(true);
constexpr TokenTable kTexts = BuildTable(false);

constexpr std::size_t kLutEntryBytes = 12;
constexpr char kLutLineSeparator[] = "\n\t\t\t\t\t\t\t\t";
// LUT lines are gathered up to about this much before they go to the file.
constexpr std::size_t kLutFlushSize = 4000;

int Utf8Continuations(unsigned char lead) noexcept {
  if (lead < 0x80) return 0;
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

template <typename T>
T Load(const void* data, std::size_t offset = 0) noexcept {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(data) + offset, sizeof value);
  return value;
}

// Control characters are the only bytes a strict JSON string must escape that
// a stored text may hold; the reader decodes the escape back to the byte.
void AppendQuoted(const char* chars, std::size_t length, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(chars[i]);
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

bool IsWritableSidecarText(const char* chars, std::size_t length) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(chars);
  for (std::size_t i = 0; i < length;) {
    const unsigned char c = bytes[i];
    if (c == '"' || c == '\\') return false;
    const int continuations = Utf8Continuations(c);
    // An invalid lead fails first, so the cast never sees -1. The second test catches a character
    // cut off by the end: with E2 82 as the last two bytes, 2 are left, which is not more than the
    // 2 continuations needed.
    if (continuations < 0 || length - i <= static_cast<std::size_t>(continuations)) return false;
    for (int k = 1; k <= continuations; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(continuations) + 1;
  }
  return true;
}

bool HoldsFiniteFloats(MetadataValueType valueType, const void* data, std::size_t size) noexcept {
  if (data == nullptr) return true;
  std::size_t count = 0;
  if (valueType == MetadataValueType::Float32) count = 1;
  if (valueType == MetadataValueType::Float32Pair) count = 2;
  if (size < count * sizeof(float)) return true;  // too short to be taken at all
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(Load<float>(data, i * sizeof(float)))) return false;
  }
  return true;
}

std::uint64_t WriteAllToFd(platform::File* file, const iovec* buffers, std::size_t count, std::uint64_t offset) {
  if (file == nullptr || !file->IsOpen()) throw std::system_error(EBADF, std::generic_category(), "write");
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += buffers[i].iov_len;
  file->WriteAtGathered(std::span<const iovec>(buffers, count), offset);
  // This is the requested length, so a short write has to surface as an exception: callers advance
  // their offset by the result.
  return total;
}

void KtrxSidecarWriter::WriteText(const std::string& text) {
  if (text.empty()) return;
  const iovec buffer{const_cast<char*>(text.data()), text.size()};
  offset_ += WriteAllToFd(file_, &buffer, 1, offset_);
}

bool KtrxSidecarWriter::Emit(SidecarTokenKind kind, std::string& payload) {
  const auto previous = static_cast<std::size_t>(state_);
  const auto next = static_cast<std::size_t>(kind);
  // Both lookups start from the state before this token. The range test keeps an out-of-range kind
  // from indexing past the tables.
  const TextFunction separator = previous < kKindCount && next < kKindCount ? kSeparators[previous][next] : nullptr;
  const TextFunction text = previous < kKindCount && next < kKindCount ? kTexts[previous][next] : nullptr;
  tokenText_.clear();
  if (separator) separator(indent_, payload, tokenText_);
  if (text) text(indent_, payload, tokenText_);
  WriteText(tokenText_);
  state_ = kind;
  // Cleared only after both functions have read it. Callers build the next token in the same
  // string and rely on finding it empty.
  payload.clear();
  return separator != nullptr && text != nullptr;
}

// For numbers the sizes are lower limits, and longer data is read only at its start. Checks run
// before anything is appended, so false leaves out unchanged.
bool KtrxSidecarWriter::WriteValue(MetadataValueType valueType, const void* data, std::size_t size,
                                   std::string& out) const {
  if (data == nullptr) {
    out += "null";
    return true;
  }
  switch (valueType) {
    case MetadataValueType::U16:
      if (size < 2) return false;
      AppendS32(out, Load<std::uint16_t>(data));
      return true;
    case MetadataValueType::S16:
      if (size < 2) return false;
      AppendS32(out, Load<std::int16_t>(data));
      return true;
    case MetadataValueType::U32:
      if (size < 4) return false;
      AppendU32(out, Load<std::uint32_t>(data));
      return true;
    case MetadataValueType::Float32:
      if (size < 4 || !HoldsFiniteFloats(valueType, data, size)) return false;
      AppendFloat(out, Load<float>(data));
      return true;
    case MetadataValueType::U32Pair:
      if (size < 8) return false;
      out += '[';
      AppendU32(out, Load<std::uint32_t>(data));
      out += ", ";
      AppendU32(out, Load<std::uint32_t>(data, 4));
      out += ']';
      return true;
    case MetadataValueType::Float32Pair:
      if (size < 8 || !HoldsFiniteFloats(valueType, data, size)) return false;
      out += '[';
      AppendFloat(out, Load<float>(data));
      out += ", ";
      AppendFloat(out, Load<float>(data, 4));
      out += ']';
      return true;
    case MetadataValueType::FixedString:
    case MetadataValueType::String:
      // This check has to come first: AppendQuoted escapes control characters but would copy a
      // quote or a backslash as it is.
      if (!IsWritableSidecarText(static_cast<const char*>(data), size)) return false;
      AppendQuoted(static_cast<const char*>(data), size, out);
      return true;
    // Types without a case, such as Bytes and S32, fail the write when data of that type is met.
    default:
      return false;
  }
}

bool KtrxSidecarWriter::WritePerFrameEntry(std::uint64_t frame, MetadataValueType valueType, const void* data,
                                           std::size_t size, std::string& out) const {
  std::string timecode;
  if (!TimecodeOfFrame(timecode_, frame, timecode)) return false;
  out.append(indent_, '\t');
  out += '"';
  out += timecode;
  out += "\": ";
  return WriteValue(valueType, data, size, out);
}

// Writes to the file directly, not through Emit, so that the block never has to be held in memory
// whole. The caller has already emitted ClipValue with an empty payload, which wrote the colon and
// set the state for the next member.
bool KtrxSidecarWriter::WriteLutData(std::string& scratch, const void* data, std::size_t size) {
  scratch.clear();
  std::uint32_t n = 0;
  if (const MetadataEntry* entry = cache_->FindClipValue(KtrxMetadataKey::Post3DLutSidecarSize);
      entry && !entry->unset) {
    n = ReadEntryValue<std::uint16_t>(*entry);
  }
  if (n == 0) {
    scratch = "null";
    WriteText(scratch);
    scratch.clear();
    return true;
  }
  scratch += '"';
  const std::uint64_t entries = std::uint64_t{n} * n * n;
  // For n = 2 there must be 8 entries, which take 96 bytes. A mismatch or null data gives an empty
  // string and still counts as success; a match keeps the copies below inside the data.
  if (size / kLutEntryBytes != entries || data == nullptr) {
    scratch += '"';
    WriteText(scratch);
    scratch.clear();
    return true;
  }
  bool first = true;
  for (std::uint32_t b = 0; b < n; ++b) {
    for (std::uint32_t g = 0; g < n; ++g) {
      for (std::uint32_t r = 0; r < n; ++r) {
        // Blue runs fastest in the stored order and red in the text, so the index does not simply
        // count up. With n = 2 the second line written is r = 1, g = 0, b = 0, read from entry 4.
        const std::uint64_t index = (std::uint64_t{r} * n + g) * n + b;
        float rgb[3];
        std::memcpy(rgb, static_cast<const unsigned char*>(data) + index * kLutEntryBytes, sizeof rgb);
        // Earlier lines may be in the file by now, so false can leave a string without its closing
        // quote.
        if (!std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2])) return false;
        if (!first) scratch += kLutLineSeparator;
        first = false;
        AppendFloat(scratch, rgb[0]);
        scratch += ' ';
        AppendFloat(scratch, rgb[1]);
        scratch += ' ';
        AppendFloat(scratch, rgb[2]);
        if (scratch.size() >= kLutFlushSize) {
          WriteText(scratch);
          scratch.clear();
        }
      }
    }
  }
  scratch += '"';
  WriteText(scratch);
  scratch.clear();
  return true;
}

// Two results are kept apart: the return value is false only when the cache cannot deliver an
// entry's bytes, while formatting failures go to ok_. Once ok_ is false the loop writes nothing
// more but still asks the cache for the remaining entries.
bool KtrxSidecarWriter::WriteClipMembers(std::string& text) {
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    if (!row.userEditable) continue;
    const auto key = static_cast<KtrxMetadataKey>(row.key);
    const MetadataEntry* entry = cache_->FindClipValue(key);
    if (entry == nullptr || entry->unset) continue;
    const void* data = nullptr;
    std::size_t size = 0;
    if (!cache_->GetEntryBytes(*entry, row.valueType, &data, &size)) return false;
    if (!ok_) continue;
    text.assign(row.name);
    ok_ = Emit(Kind::ClipKey, text);
    if (key != KtrxMetadataKey::Post3DLutSidecarData) {
      if (ok_) ok_ = WriteValue(row.valueType, data, size, text);
      if (ok_) ok_ = Emit(Kind::ClipValue, text);
    } else {
      if (ok_) ok_ = Emit(Kind::ClipValue, text);
      if (ok_) ok_ = WriteLutData(text, data, size);
    }
  }
  return true;
}

bool KtrxSidecarWriter::HasTimecode(std::uint64_t frame) const noexcept {
  return TimecodeNamesFrame(timecode_, frameCount_, frame);
}

bool KtrxSidecarWriter::WritePerFrameMembers(std::string& text) {
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (!row.userEditable) continue;
    const KtrxSidecarTimeline* timeline = cache_->FindTimeline(static_cast<KtrxMetadataPerFrameKey>(row.key));
    if (timeline == nullptr || timeline->Count() == 0) continue;
    // The key is written with its first entry written: one whose entries are
    // all left out is not written at all.
    bool keyWritten = false;
    bool haveLast = false;
    bool lastUnset = false;
    const void* lastData = nullptr;
    std::size_t lastSize = 0;
    for (std::uint32_t p = timeline->LowerBound(0); p < timeline->Count(); ++p) {
      const MetadataEntry& run = timeline->Run(p);
      const void* data = nullptr;
      std::size_t size = 0;
      if (!cache_->GetEntryBytes(run, row.valueType, &data, &size)) return false;
      const bool unset = run.unset != 0;
      // Compares with the last entry accepted for writing, not the last one met. Two unset entries
      // match whatever their bytes. Values 5, 5, 7 at frames 0, 10, 20 give entries at 0 and 20.
      const bool same =
          haveLast && unset == lastUnset && (unset || (size == lastSize && std::memcmp(data, lastData, size) == 0));
      if (same) continue;
      if (!HasTimecode(run.frame)) {
        // The last value stays untouched here, so later runs are compared as if this one did not
        // exist: A at 0, B without a timecode at 10 and A at 20 write only the entry at 0.
        leftOut_.push_back({row.name, run.frame});
        continue;
      }
      if (ok_ && !keyWritten) {
        text.assign(row.name);
        ok_ = Emit(Kind::PerFrameKey, text);
        keyWritten = true;
      }
      if (ok_) {
        text.clear();
        ok_ = WritePerFrameEntry(run.frame, row.valueType, data, size, text);
        if (ok_) ok_ = Emit(Kind::PerFrameEntry, text);
      }
      haveLast = true;
      lastUnset = unset;
      // Keeps the pointer and not a copy, so the bytes must stay valid while the following runs
      // are compared with them.
      lastData = data;
      lastSize = size;
    }
  }
  return true;
}

bool KtrxSidecarWriter::Write(platform::File* file) {
  file_ = file;
  offset_ = 0;
  state_ = Kind::Start;
  leftOut_.clear();
  indent_ = 0;
  std::string text;
  text.reserve(kScratchReserve);
  ok_ = Emit(Kind::Open, text);
  // Members stand one tab deep. The indent must stay 1 through EndMembers, which closes the last
  // per-frame object, and be 0 again for the final brace.
  indent_ = 1;
  // Without a cache the document is just an opening brace, a newline and a closing brace, and the
  // write succeeds.
  if (cache_ != nullptr) {
    if (!WriteClipMembers(text)) return false;
    if (!WritePerFrameMembers(text)) return false;
  }
  if (ok_) ok_ = Emit(Kind::EndMembers, text);
  indent_ = 0;
  if (ok_) ok_ = Emit(Kind::EndDocument, text);
  return ok_;
}

}  // namespace kestrix
