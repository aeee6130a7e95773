#include "support/clip_inspector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "movie/ktrx_metadata_iterator.h"
#include "movie/metadata_keys.h"
#include "movie/per_frame_record.h"
#include "movie/timecode.h"

namespace kestrix::test {
namespace {

constexpr int kLabelWidth = 14;
constexpr std::size_t kMaxTextShown = 64;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string WithThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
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
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += Format("\\x%02x", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  if (text.size() > kMaxTextShown) out += Format("... (%zu bytes)", text.size());
  return out;
}

class Report {
 public:
  void Line(const std::string& label, const std::string& value) {
    text_ += Format("%-*s %s\n", kLabelWidth, label.c_str(), value.c_str());
  }
  void Heading(const std::string& title) { text_ += "\n" + title + "\n"; }
  void Raw(const std::string& text) { text_ += text; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string TimecodeOf(const KtrxMovieReader& reader, std::uint64_t frame) {
  std::string text;
  return reader.GetTimecodeForFrame(frame, text) ? text : std::string("--:--:--:--");
}

std::string ClipValueText(const KtrxMetadataIterator& it) {
  switch (it.GetValueType()) {
    case MetadataValueType::U16: return std::to_string(it.GetU16());
    case MetadataValueType::U32: {
      const std::uint32_t value = it.GetU32();
      if (it.GetKey() == KtrxMetadataKey::FormatFrameRate) {
        return Format("%.3f fps (16.16: 0x%08" PRIX32 ")", value / 65536.0, value);
      }
      if (it.GetKey() == KtrxMetadataKey::MulticardTimecode) {
        return Format("0x%08" PRIX32 " (packed timecode)", value);
      }
      return std::to_string(value);
    }
    case MetadataValueType::Float32: return Format("%g", it.GetFloat());
    case MetadataValueType::Float32Pair: {
      const auto [first, second] = it.GetFloatPair();
      return Format("%g, %g", first, second);
    }
    case MetadataValueType::String: {
      std::string text(std::min<std::uint64_t>(it.GetDataSize(), 4096), '\0');
      std::uint64_t size = text.size();
      it.GetData(text.data(), &size);
      text.resize(size);
      return "\"" + Printable(text) + "\"";
    }
    default: return WithThousands(it.GetDataSize()) + " bytes";
  }
}

void DescribeClip(KtrxMovieReader& reader, Report& report) {
  report.Line("Clip", reader.Path());
  if (reader.PartCount() > 1) {
    report.Line("Files", Format("%zu files of a multi-card recording; frames alternate between them",
                                reader.PartCount()));
  }
  const CameraModel& camera = reader.Camera();
  report.Line("Camera", Format("%s (type %" PRIu32 ", sensor variant %" PRIu32 ", colour generation %u)",
                               reader.CameraTypeName().c_str(), reader.GetCameraModel(), reader.SensorVariant(),
                               camera.Generation() ? unsigned(camera.Generation()->generation) : 0u));
  report.Line("Analog gain", Format("%g%s", reader.ClipAnalogGain(),
                                    reader.AnalogGainIsConstant() ? " (constant over the clip)" : " (varies)"));

  const auto& video = reader.VideoFormat();
  const double fps = double(reader.VideoTimeScale()) * reader.PartCount() / reader.FrameDuration();
  const std::uint64_t frames = reader.FrameCount();
  const std::uint64_t samples = reader.VideoSampleCount();
  report.Line("Video", Format("%" PRIu32 " x %" PRIu32 " pixels, codec \"%s\", bitstream version %" PRIu32,
                              video.width, video.height, FourCCText(video.format).c_str(), reader.BitstreamVersion()));
  report.Line("", Format("%s frames at %.3f fps (%.2f s), %" PRIu32 "/%" PRIu32 " s per frame per file",
                         WithThousands(frames).c_str(), fps, double(frames) / fps, reader.FrameDuration(),
                         reader.VideoTimeScale()));
  if (samples < frames) {
    report.Line("", Format("%s dropped (no sample of their own)", WithThousands(frames - samples).c_str()));
  }
  report.Line("", "largest frame " + WithThousands(reader.GetMaxFrameSize()) + " bytes");

  const TimecodeInfo& tc = reader.Timecode();
  const std::string last = frames ? TimecodeOf(reader, frames - 1) : TimecodeOf(reader, 0);
  report.Line("Timecode", Format("%s to %s, %" PRIu32 " fps %s%s", TimecodeOf(reader, 0).c_str(), last.c_str(),
                                 tc.framesPerSecond, tc.dropFrame ? "drop-frame" : "non-drop",
                                 tc.hasTimecode ? "" : " (no timecode track: counted from zero)"));

  if (reader.HasAudio()) {
    const auto& audio = reader.AudioFormat();
    const std::uint32_t samples = reader.AudioSampleCount();
    report.Line("Audio", Format("%" PRIu32 " Hz, %" PRIu32 " channel%s, %" PRIu32 "-bit %s \"%s\"", audio.sampleRate,
                                audio.channelCount, audio.channelCount == 1 ? "" : "s", audio.bitsPerSample,
                                audio.littleEndian ? "little-endian" : "big-endian", FourCCText(audio.format).c_str()));
    report.Line("", Format("%s sample frames (%.2f s)", WithThousands(samples).c_str(),
                           audio.sampleRate ? double(samples) / audio.sampleRate : 0.0));
  } else {
    report.Line("Audio", "none");
  }

  static constexpr const char* kMotionNames[2] = {"gyroscope", "accelerometer"};
  bool anyMotion = false;
  for (std::uint32_t kind = 0; kind < 2; ++kind) {
    const std::uint32_t count = reader.GetMotionSampleCount(kind);
    if (reader.GetMotionSampleSize(kind) == 0) continue;
    const std::uint32_t rate = reader.GetMotionTimeScale(kind);
    std::string line = Format("%-14s %s samples at %" PRIu32 " Hz, %" PRIu32 " axes", kMotionNames[kind],
                              WithThousands(count).c_str(), rate, reader.GetMotionSampleSize(kind));
    float first[3] = {};
    std::uint32_t read = 0;
    try {
      if (count) reader.ReadMotionSamples(kind, 0, 1, &read, first, 3);
      if (read) line += Format("; first (%g, %g, %g)", first[0], first[1], first[2]);
    } catch (const std::exception& failure) {
      line += std::string("; unreadable: ") + failure.what();
    }
    report.Line(anyMotion ? "" : "Motion", line);
    anyMotion = true;
  }
  if (!anyMotion) report.Line("Motion", "none");
  const std::string sidecarPath = ClipSidecarBasePath(reader.Path()) + ".sidecar";
  const ClipSidecarHolder* sidecar = reader.Sidecar();
  const ClipSidecarState state = sidecar ? sidecar->State() : ClipSidecarState::NoFile;
  report.Line("Sidecar", state == ClipSidecarState::Parsed        ? sidecarPath + " (its values override the clip's)"
                         : state == ClipSidecarState::ParseFailed ? sidecarPath + " could not be read; not used"
                                                                  : "none");
}

void DescribeMetadata(KtrxMovieReader& reader, Report& report) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (KtrxMetadataIterator it = reader.MetadataIterator(); !it.IsEnd(); it.Next()) {
    std::string value;
    try {
      value = ClipValueText(it);
    } catch (const std::exception& failure) {
      value = std::string("unreadable: ") + failure.what();
    }
    if (it.FromSidecar()) value += "  [sidecar]";
    rows.emplace_back(it.GetName(), value);
  }
  report.Heading(Format("Clip metadata (%zu keys)", rows.size()));
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, value] : rows) report.Raw(Format("  %-*s  %s\n", int(width), name.c_str(), value.c_str()));
}

std::string UnitOf(KtrxMetadataPerFrameKey key) {
  switch (key) {
    case KtrxMetadataPerFrameKey::SensorRate: return " (fps)";
    case KtrxMetadataPerFrameKey::AnalogGain: return " (x)";
    case KtrxMetadataPerFrameKey::Exposure: return " (stops)";
    case KtrxMetadataPerFrameKey::AsShotKelvin:
    case KtrxMetadataPerFrameKey::WhiteBalanceKelvin: return " (K)";
    default: return "";
  }
}

// One row per per-frame key, one column per frame.
void DescribeFrames(KtrxMovieReader& reader, std::uint64_t frames, Report& report) {
  frames = std::min(frames, reader.FrameCount());
  if (frames == 0) return;
  std::vector<std::string> header = {"frame", "timecode", "bitstream bytes"};
  std::vector<std::vector<std::string>> cells(3 + kPerFrameMetadataKeyCount);
  std::vector<std::string> labels = header;
  for (const PerFrameMetadataKeyInfo& key : GetPerFrameMetadataKeyTable()) {
    labels.push_back(key.name + UnitOf(static_cast<KtrxMetadataPerFrameKey>(key.key)));
  }

  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    PerFrameMetadataRecord record{};
    std::uint64_t size = 0;
    std::uint64_t found = frame;
    std::string failure;
    try {
      reader.ReadFrame(frame, &record, nullptr, 0, &size, &found, nullptr,
                       kReadFrameAcceptDropped | kReadFrameApplySidecar);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // A dropped frame has no sample: the one found belongs to an earlier frame.
    const bool dropped = failure.empty() && found != frame;
    cells[0].push_back(std::to_string(frame));
    cells[1].push_back(TimecodeOf(reader, frame));
    cells[2].push_back(dropped ? "dropped" : failure.empty() ? WithThousands(size) : "error");
    if (!failure.empty() || dropped) {
      for (std::size_t row = 3; row < cells.size(); ++row) {
        cells[row].push_back(row == 3 && !dropped ? Printable(failure) : "");
      }
      continue;
    }
    std::size_t row = 3;
    for (const PerFrameMetadataKeyInfo& key : GetPerFrameMetadataKeyTable()) {
      const auto* field = reinterpret_cast<const std::uint8_t*>(&record) + key.offset;
      std::string value;
      switch (key.valueType) {
        case MetadataValueType::U32Pair: {
          std::uint32_t pair[2];
          std::memcpy(pair, field, 8);
          value = pair[1] ? Format("%.3f (%" PRIu32 "/%" PRIu32 ")", double(pair[0]) / pair[1], pair[0], pair[1])
                          : Format("%" PRIu32 "/0", pair[0]);
          break;
        }
        case MetadataValueType::FixedString:
          value = Printable(FixedStringText(*reinterpret_cast<const char(*)[24]>(field)));
          break;
        case MetadataValueType::Float32: {
          float f;
          std::memcpy(&f, field, 4);
          value = Format("%g", f);
          break;
        }
        case MetadataValueType::U32: {
          std::uint32_t u;
          std::memcpy(&u, field, 4);
          value = std::to_string(u);
          break;
        }
        case MetadataValueType::S16: {
          std::int16_t s;
          std::memcpy(&s, field, 2);
          value = std::to_string(s);
          break;
        }
        default: value = "?"; break;
      }
      cells[row++].push_back(value);
    }
  }

  report.Heading(Format("Per-frame metadata (first %" PRIu64 " frame%s)", frames, frames == 1 ? "" : "s"));
  std::size_t labelWidth = 0;
  for (const auto& label : labels) labelWidth = std::max(labelWidth, label.size());
  std::vector<std::size_t> widths(frames, 0);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (std::size_t row = 0; row < cells.size(); ++row) {
    std::string line = Format("  %-*s", int(labelWidth), labels[row].c_str());
    for (std::size_t c = 0; c < cells[row].size(); ++c) line += Format("  %*s", int(widths[c]), cells[row][c].c_str());
    report.Raw(line + "\n");
  }
}

}  // namespace

std::string InspectClip(KtrxMovieReader& reader, std::uint64_t frames) {
  Report report;
  DescribeClip(reader, report);
  DescribeMetadata(reader, report);
  DescribeFrames(reader, frames, report);
  return report.Take();
}

}  // namespace kestrix::test
