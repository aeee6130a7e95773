/*
 * Builds a plain-text report on a clip from what its interfaces answer. InspectClip runs the
 * Describe functions in turn; they append to one shared Report, whose text is moved out at the
 * end. Most sections query an optional interface and say "none" or leave something out when the
 * clip lacks it. The per-frame section goes further: it casts the clip to api::Clip and reads
 * samples through its movie reader, so the clip handed in must be of that class. Strings, variants
 * and queried interfaces sit in small owners that release them at the end of their scope.
 */
#include "support/clip_inspector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/frame.h"
#include "movie/frame_header.h"
#include "movie/ktrx_reader_messages.h"

namespace kestrix::test {
namespace {

constexpr int kLabelWidth = 14;
// Counted in bytes of the UTF-8 text, not in characters.
constexpr std::size_t kMaxTextShown = 64;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes, the first to measure and the second to write. A va_list is used up by the
// pass that reads it, so the second pass needs its own copy, made before the first one runs. The
// attribute on the declaration lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length, vsnprintf's sign of an error, gives an empty string.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size includes the terminator, which lands on the null that std::string keeps after its
  // last character.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string WithThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: in 1234567 that is before
    // the 2 and before the 5, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(code >> shift);
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

// Text shown on one line: control characters escaped, long texts shortened.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, kMaxTextShown)) {
    // Where char is signed, the bytes of multi-byte UTF-8 characters are negative; without the
    // cast they would count as control characters and be escaped.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += Format("\\x%02x", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  // A text of 100 bytes shows its first 64, then "... (100 bytes)".
  if (text.size() > kMaxTextShown) out += Format("... (%zu bytes)", text.size());
  return out;
}

std::string HresultText(HRESULT result) { return Format("0x%08" PRIX32, static_cast<std::uint32_t>(result)); }

// Collects the report's text in the order of the calls. Line writes a label column of fixed width,
// and an empty label makes the line read as a continuation of the one above; Table fits its name
// column to the longest name given.
class Report {
 public:
  void Line(const std::string& label, const std::string& value) {
    text_ += Format("%-*s %s\n", kLabelWidth, label.c_str(), value.c_str());
  }
  void Heading(const std::string& title) { text_ += "\n" + title + "\n"; }
  void Raw(const std::string& text) { text_ += text; }
  void Table(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& [name, value] : rows) Raw(Format("  %-*s  %s\n", int(width), name.c_str(), value.c_str()));
  }
  // Moves the text out, so it belongs after the last append.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Frees its string when it goes out of scope; null is fine for SysFreeString. To pass `&text` to a
// second call, free the first string and reset the pointer beforehand, as the metadata loops do.
struct OwnedBstr {
  BSTR text = nullptr;
  ~OwnedBstr() { SysFreeString(text); }
  std::string Utf8() const {
    std::string out;
    api::BstrToUtf8(text, out);
    return out;
  }
};

struct OwnedVariant {
  VARIANT value;
  // VariantInit marks the value as empty, so VariantClear has something valid to work on even when
  // no call ever filled it.
  OwnedVariant() { VariantInit(&value); }
  ~OwnedVariant() { VariantClear(&value); }
};

// Owns the one reference that a successful QueryInterface hands out and releases it at the end of
// the scope. Test it before use, as it is empty when the clip lacks the interface.
template <typename Interface>
struct Held {
  Interface* object = nullptr;
  ~Held() {
    if (object) object->Release();
  }
  Interface* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

template <typename Interface>
Held<Interface> Query(IUnknown* from, REFIID iid) {
  Held<Interface> held;
  // Reset on failure, so that the destructor does not release whatever the call left in the
  // pointer.
  if (FAILED(from->QueryInterface(iid, reinterpret_cast<void**>(&held.object)))) held.object = nullptr;
  return held;
}

// Turns an attribute or metadata value into short text for one table cell. Strings are quoted and
// escaped, and a type without a case of its own is shown by its number.
std::string VariantText(const VARIANT& v) {
  switch (v.vt) {
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_R4: return Format("%g", v.fltVal);
    case VT_BSTR: {
      std::string text;
      api::BstrToUtf8(v.bstrVal, text);
      return "\"" + Printable(text) + "\"";
    }
    case VT_SAFEARRAY: {
      VARTYPE element = VT_EMPTY;
      if (v.parray == nullptr || FAILED(SafeArrayGetVartype(v.parray, &element))) return "(array)";
      // The element count of the first dimension; the values are read below as a flat run of that
      // length.
      const std::uint32_t count = v.parray->rgsabound[0].cElements;
      // Byte arrays are shown by their size alone, and other arrays are listed up to 4 values:
      // three floats print as "1, 0.5, 2", while 9 values print as "9 values".
      if (element == VT_UI1) return WithThousands(count) + " bytes";
      if (count > 4) return WithThousands(count) + " values";
      std::string text;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        if (element == VT_R4) text += Format("%g", static_cast<const float*>(v.parray->pvData)[i]);
        if (element == VT_UI4) text += std::to_string(static_cast<const std::uint32_t*>(v.parray->pvData)[i]);
      }
      return text;
    }
    default: return Format("(type %u)", unsigned(v.vt));
  }
}

void DescribeClip(IKestrixClip* clip, const std::string& path, Report& report) {
  report.Line("Clip", path);
  OwnedBstr camera;
  report.Line("Camera", SUCCEEDED(clip->GetCameraType(&camera.text)) ? camera.Utf8() : "unknown");

  // The results of the getters below are not checked, so these start at zero and a value that
  // cannot be read shows as 0.
  std::uint32_t width = 0, height = 0;
  std::uint64_t frames = 0, maxBitstream = 0;
  float rate = 0;
  clip->GetWidth(&width);
  clip->GetHeight(&height);
  clip->GetFrameCount(&frames);
  clip->GetFrameRate(&rate);
  report.Line("Video", Format("%" PRIu32 " x %" PRIu32 " pixels processed at full scale", width, height));
  // 240 frames at 24 fps show as 10.00 s; a rate of 0 gives 0.00 s instead of a division by zero.
  report.Line("", Format("%s frames at %.3f fps (%.2f s)", WithThousands(frames).c_str(), rate,
                         rate > 0 ? double(frames) / rate : 0.0));
  if (auto ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx); ex && SUCCEEDED(ex->GetMaxBitStreamSizeBytes(&maxBitstream))) {
    report.Line("", "largest frame bitstream " + WithThousands(maxBitstream) + " bytes");
  }

  OwnedBstr first, last;
  const bool haveFirst = SUCCEEDED(clip->GetTimecodeForFrame(0, &first.text));
  // The test for frames comes first, as `frames - 1` would wrap to a huge index in an empty clip.
  const bool haveLast = frames > 0 && SUCCEEDED(clip->GetTimecodeForFrame(frames - 1, &last.text));
  std::uint64_t base = 0;
  std::uint32_t drop = 0;
  // Whether this call succeeds is what decides the "no timecode track" remark. `drop` stays 0 when
  // it fails, so such a clip is listed as non-drop.
  const bool track = [&] {
    auto ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx);
    return ex && SUCCEEDED(ex->QueryTimecodeInfo(&base, &drop));
  }();
  report.Line("Timecode", Format("%s to %s, %s%s", haveFirst ? first.Utf8().c_str() : "--:--:--:--",
                                 haveLast ? last.Utf8().c_str() : "--:--:--:--", drop ? "drop-frame" : "non-drop",
                                 track ? "" : " (no timecode track: counted from zero)"));

  if (auto audio = Query<IKestrixClipAudio>(clip, IID_IKestrixClipAudio)) {
    std::uint32_t bits = 0, channels = 0, sampleRate = 0;
    std::uint64_t samples = 0;
    audio->GetAudioBitDepth(&bits);
    audio->GetAudioChannelCount(&channels);
    audio->GetAudioSampleRate(&sampleRate);
    audio->GetAudioSampleCount(&samples);
    // Zero channels means no audio, and also covers a failed channel count call, since the
    // variable starts at 0.
    if (channels == 0) {
      report.Line("Audio", "none");
    } else {
      report.Line("Audio", Format("%" PRIu32 " Hz, %" PRIu32 " channel%s, %" PRIu32 "-bit little-endian PCM",
                                  sampleRate, channels, channels == 1 ? "" : "s", bits));
      report.Line("", Format("%s sample frames (%.2f s)", WithThousands(samples).c_str(),
                             sampleRate ? double(samples) / sampleRate : 0.0));
    }
  }

  bool anyMotion = false;
  // Generic over the interface, because the gyroscope and the accelerometer are read with the same
  // calls. An absent interface or one with no samples adds nothing, which leaves `anyMotion` false
  // for the "none" line below.
  auto motion = [&](auto held, const char* name) {
    if (!held) return;
    float sampleRate = 0;
    std::uint32_t count = 0;
    held->GetSampleRate(&sampleRate);
    held->GetSampleCount(&count);
    if (count == 0) return;
    std::string line = Format("%-14s %s samples at %g Hz", name, WithThousands(count).c_str(), sampleRate);
    // Room for exactly one sample of three values, which is why the range asked for is a single
    // sample.
    float sample[3] = {};
    std::uint32_t read = 0;
    if (SUCCEEDED(held->GetSampleRange(0, 1, sample, &read)) && read == 1) {
      line += Format("; first (%g, %g, %g)", sample[0], sample[1], sample[2]);
    }
    // The first sensor listed carries the "Motion" label and a second one continues under it.
    report.Line(anyMotion ? "" : "Motion", line);
    anyMotion = true;
  };
  motion(Query<IKestrixClipGyroscopeMotion>(clip, IID_IKestrixClipGyroscopeMotion), "gyroscope");
  motion(Query<IKestrixClipAccelerometerMotion>(clip, IID_IKestrixClipAccelerometerMotion), "accelerometer");
  if (!anyMotion) report.Line("Motion", "none");

  std::uint32_t attached = 0;
  clip->GetSidecarFileAttached(&attached);
  report.Line("Sidecar", attached ? "attached (its values override the clip's)" : "none");
}

// Lists the processing attributes in the order of the table below, then the ISO choices. A clip
// without the interface gets no section at all, not even a heading.
void DescribeAttributes(IKestrixClip* clip, Report& report) {
  auto attributes = Query<IKestrixClipProcessingAttributes>(clip, IID_IKestrixClipProcessingAttributes);
  if (!attributes) return;
  static constexpr std::pair<std::uint32_t, const char*> kAttributes[] = {
      {kestrixClipProcessingAttributeColorScienceGen, "colour science generation"},
      {kestrixClipProcessingAttributeGamma, "gamma"},
      {kestrixClipProcessingAttributeGamut, "gamut"},
      {kestrixClipProcessingAttributeGamutCompressionEnable, "gamut compression"},
      {kestrixClipProcessingAttributeHighlightRecovery, "highlight recovery"},
      {kestrixClipProcessingAttributeToneCurveContrast, "tone curve contrast"},
      {kestrixClipProcessingAttributeToneCurveSaturation, "tone curve saturation"},
      {kestrixClipProcessingAttributeToneCurveMidpoint, "tone curve midpoint"},
      {kestrixClipProcessingAttributeToneCurveHighlights, "tone curve highlights"},
      {kestrixClipProcessingAttributeToneCurveShadows, "tone curve shadows"},
      {kestrixClipProcessingAttributeToneCurveBlackLevel, "tone curve black level"},
      {kestrixClipProcessingAttributeToneCurveWhiteLevel, "tone curve white level"},
      {kestrixClipProcessingAttributeToneCurveVideoBlackLevel, "video black level"},
      {kestrixClipProcessingAttributeAnalogGain, "analog gain"},
      {kestrixClipProcessingAttributeAnalogGainIsConstant, "analog gain constant"},
      {kestrixClipProcessingAttributePost3DLUTMode, "post 3D LUT"},
      {kestrixClipProcessingAttributeEmbeddedPost3DLUTName, "embedded LUT"},
      {kestrixClipProcessingAttributeSidecarPost3DLUTName, "sidecar LUT"},
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [attribute, name] : kAttributes) {
    // Declared inside the loop so that each variant is cleared before the next attribute is read.
    OwnedVariant value;
    const HRESULT read =
        attributes->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), &value.value);
    std::string text = SUCCEEDED(read) ? VariantText(value.value) : "none";
    OwnedVariant low, high;
    std::uint32_t readOnly = 0;
    // The range is added only when the clip can give one, as in "1  (0 to 2, read-only)".
    if (SUCCEEDED(attributes->GetClipAttributeRange(static_cast<KestrixClipProcessingAttribute>(attribute), &low.value,
                                                    &high.value, &readOnly))) {
      text += Format("  (%s to %s%s)", VariantText(low.value).c_str(), VariantText(high.value).c_str(),
                     readOnly ? ", read-only" : "");
    }
    rows.emplace_back(name, text);
  }
  std::uint32_t isoCount = 0, readOnly = 0;
  // The first call passes no buffer and fetches the count alone; the second fills a vector of that
  // size.
  if (SUCCEEDED(attributes->GetISOList(nullptr, &isoCount, &readOnly)) && isoCount > 0) {
    std::vector<std::uint32_t> isos(isoCount);
    attributes->GetISOList(isos.data(), &isoCount, &readOnly);
    std::string list;
    // Uses the count as the second call left it, not the size of the vector.
    for (std::uint32_t i = 0; i < isoCount; ++i) list += (i ? ", " : "") + std::to_string(isos[i]);
    rows.emplace_back("ISO choices", list + (readOnly ? " (read-only)" : ""));
  }
  report.Heading("Processing attributes");
  report.Table(rows);
}

const char* ScaleName(std::uint32_t scale) {
  switch (scale) {
    case kestrixResolutionScaleFull: return "full";
    case kestrixResolutionScaleHalf: return "half";
    case kestrixResolutionScaleQuarter: return "quarter";
    case kestrixResolutionScaleEighth: return "eighth";
    default: return "?";
  }
}

// Shows, for the four scales, the processed size and, where decoding details are available, the
// scale that decoding really uses.
void DescribeResolutions(IKestrixClip* clip, Report& report) {
  report.Heading("Processed resolutions and decoding");
  auto resolutions = Query<IKestrixClipResolutions>(clip, IID_IKestrixClipResolutions);
  auto details = Query<IKestrixDecodingDetails>(clip, IID_IKestrixDecodingDetails);
  std::uint32_t count = 0;
  // Without a resolution count the section ends with one explanatory line, and the scales are not
  // queried.
  if (!resolutions || FAILED(resolutions->GetResolutionCount(&count))) {
    report.Raw("  none: the first frame has no readable bitstream\n");
    return;
  }
  static constexpr KestrixResolutionScale kScales[] = {kestrixResolutionScaleFull, kestrixResolutionScaleHalf,
                                                       kestrixResolutionScaleQuarter, kestrixResolutionScaleEighth};
  std::vector<std::pair<std::string, std::string>> rows;
  for (KestrixResolutionScale scale : kScales) {
    std::uint32_t width = 0, height = 0, block = 0;
    resolutions->GetClosestResolutionForScale(scale, &width, &height);
    std::string text = Format("%" PRIu32 " x %" PRIu32, width, height);
    KestrixResolutionScale effective = scale;
    // `details` is tested first because the interface is optional. The decoding text appears only
    // when both calls succeed; otherwise the row keeps just the size.
    if (details && SUCCEEDED(details->GetEffectiveScale(scale, &effective)) &&
        SUCCEEDED(details->GetLumaBlockSize(scale, &block))) {
      text += Format("  decodes at %s scale, luma blocks of %" PRIu32, ScaleName(effective), block);
    }
    rows.emplace_back(std::string(ScaleName(scale)) + " scale", text);
  }
  report.Table(rows);
  // This is the clip's own count, not the number of rows: the table has four rows even when
  // several scales share a resolution.
  report.Raw(Format("  (%" PRIu32 " distinct resolution%s)\n", count, count == 1 ? "" : "s"));
}

// Walks the clip's metadata with an iterator and lists the pairs in iterator order. A value that
// cannot be read keeps its row and shows the error code, so one bad entry does not hide those
// after it.
void DescribeMetadata(IKestrixClip* clip, Report& report) {
  IKestrixMetadataIterator* it = nullptr;
  std::vector<std::pair<std::string, std::string>> rows;
  if (SUCCEEDED(clip->GetMetadataIterator(&it))) {
    OwnedBstr key;
    // A failing GetKey ends the walk, which also covers an iterator with nothing to give.
    while (SUCCEEDED(it->GetKey(&key.text))) {
      OwnedVariant value;
      const HRESULT read = it->GetData(&value.value);
      rows.emplace_back(key.Utf8(), SUCCEEDED(read) ? VariantText(value.value) : "unreadable " + HresultText(read));
      // GetKey stores a new string over the pointer, so the old one is freed first. The reset to
      // null keeps OwnedBstr's destructor from freeing it a second time.
      SysFreeString(key.text);
      key.text = nullptr;
      // Compared with S_OK because S_FALSE is a success code too, and SUCCEEDED would not stop on
      // it.
      if (it->Next() != S_OK) break;
    }
    it->Release();
  }
  // Written after the walk, as the heading states the number of keys found.
  report.Heading(Format("Clip metadata (%zu keys)", rows.size()));
  report.Table(rows);
}

// A frame as a read job delivers it: its sample into an aligned buffer of
// the clip's largest frame size, the header validated.
api::ComRef<api::Frame> ReadFrame(api::Clip& clip, std::uint64_t index, std::string* failure) {
  std::uint64_t capacity = 0;
  static_cast<IKestrixClipEx*>(&clip)->GetMaxBitStreamSizeBytes(&capacity);
  // aligned_alloc wants a size that is a multiple of the alignment, so the capacity is rounded up:
  // 100 bytes become 128.
  void* buffer = std::aligned_alloc(64, (capacity + 63) / 64 * 64);
  if (buffer == nullptr) return nullptr;
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  try {
    api::Clip::ReaderAccess access = clip.GetMovieReader();
    // A reader's exception turns into text in `failure` and a null frame, which lets the caller
    // print the problem in that frame's column and go on.
    access.reader.ReadFrame(index, &record, buffer, capacity, &size, nullptr, nullptr, kReadFrameValidateHeader);
  } catch (const std::exception& error) {
    // No frame has been given the buffer yet, so it has to be freed here.
    std::free(buffer);
    *failure = error.what();
    return nullptr;
  }
  api::ComRef<api::Frame> frame = api::Frame::Create(clip);
  // From here on the buffer goes with the frame and this function no longer frees it. The last
  // argument is true only when the sample is long enough to contain a whole FrameHeader.
  frame->Assign(index, record, buffer, static_cast<std::uint32_t>(size), true, size >= sizeof(FrameHeader));
  return frame;
}

// One row per per-frame key, one column per frame.
void DescribeFrames(IKestrixClip* clip, std::uint64_t frames, Report& report) {
  std::uint64_t count = 0;
  clip->GetFrameCount(&count);
  // Asking for more frames than the clip has shows them all; zero frames leaves the section out.
  frames = std::min(frames, count);
  if (frames == 0) return;
  // These four rows are always present; metadata rows follow from row 4, which is where the 4 in
  // the index sums below comes from.
  std::vector<std::string> labels = {"frame", "timecode", "bitstream bytes", "processed size"};
  std::vector<std::vector<std::string>> cells(labels.size());
  for (std::uint64_t index = 0; index < frames; ++index) {
    cells[0].push_back(std::to_string(index));
    OwnedBstr timecode;
    cells[1].push_back(SUCCEEDED(clip->GetTimecodeForFrame(index, &timecode.text)) ? timecode.Utf8() : "--");
    std::string failure;
    api::ComRef<api::Frame> frame = ReadFrame(*static_cast<api::Clip*>(clip), index, &failure);
    std::vector<std::pair<std::string, std::string>> values;
    if (!frame) {
      // A dropped frame has no sample of its own.
      const bool dropped = failure == ClipReaderMessage::kFrameDropped;
      // A drop is told from a real failure by the exception's text alone, so the reader must throw
      // exactly the kFrameDropped message for this to work.
      cells[2].push_back(dropped ? "dropped" : "error");
      cells[3].push_back(dropped ? "" : Printable(failure));
    } else {
      std::uint32_t size = 0, width = 0, height = 0;
      frame->GetBitStreamSizeBytes(&size);
      cells[2].push_back(WithThousands(size));
      cells[3].push_back(SUCCEEDED(frame->GetProcessedImageResolution(&width, &height))
                             ? Format("%" PRIu32 " x %" PRIu32, width, height)
                             : "none");
      IKestrixMetadataIterator* it = nullptr;
      if (SUCCEEDED(frame->GetMetadataIterator(&it))) {
        OwnedBstr key;
        while (SUCCEEDED(it->GetKey(&key.text))) {
          OwnedVariant value;
          values.emplace_back(key.Utf8(), SUCCEEDED(it->GetData(&value.value)) ? VariantText(value.value) : "?");
          SysFreeString(key.text);
          key.text = nullptr;
          if (it->Next() != S_OK) break;
        }
        it->Release();
      }
    }
    // Values are matched to rows by position, not by key: value k of a frame goes to row 4 + k,
    // whose label comes from the first frame that had so many values.
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (labels.size() <= 4 + k) {
        labels.push_back(values[k].first);
        // A row that first appears at frame 2 starts with two blank cells, which keeps its later
        // cells under the right frames.
        cells.emplace_back(index, "");
      }
    }
    // Runs over all metadata rows, not just this frame's, so that a frame with fewer values, or
    // none because it was dropped, gets blanks and the rows stay equally long.
    for (std::size_t row = 4; row < cells.size(); ++row) {
      cells[row].push_back(row - 4 < values.size() ? values[row - 4].second : "");
    }
  }
  report.Heading(Format("Per-frame metadata (first %" PRIu64 " frame%s)", frames, frames == 1 ? "" : "s"));
  std::size_t labelWidth = 0;
  for (const auto& label : labels) labelWidth = std::max(labelWidth, label.size());
  // One width per frame, taken over all rows. The index below stays in range because no row has
  // more cells than there are frames.
  std::vector<std::size_t> widths(frames, 0);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (std::size_t row = 0; row < cells.size(); ++row) {
    std::string line = Format("  %-*s", int(labelWidth), labels[row].c_str());
    // Cells are aligned to the right and labels to the left.
    for (std::size_t c = 0; c < cells[row].size(); ++c) line += Format("  %*s", int(widths[c]), cells[row][c].c_str());
    report.Raw(line + "\n");
  }
}

}  // namespace

// Uses the caller's clip without releasing it. `path` is just printed, not opened, and `frames`
// limits the per-frame table, with 0 leaving it out.
std::string InspectClip(IKestrixClip* clip, const std::string& path, std::uint64_t frames) {
  Report report;
  DescribeClip(clip, path, report);
  DescribeAttributes(clip, report);
  DescribeResolutions(clip, report);
  DescribeMetadata(clip, report);
  DescribeFrames(clip, frames, report);
  return report.Take();
}

}  // namespace kestrix::test
