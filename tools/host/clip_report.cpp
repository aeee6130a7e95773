/*
 * Builds the text report of a clip by querying its COM interfaces section by section and appending
 * to one Report, whose text is moved out at the end. Interfaces that a clip may lack are asked for
 * where they are needed, and a missing one shortens or drops its section instead of ending the
 * report. Frames and trial decodes come through two callables, either of which may be empty. The
 * functions at the end build these callables from a HostSession and turn its HostError exceptions
 * into text, so one bad frame does not stop the report.
 */
#include "clip_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host_session.h"

namespace kestrix::host {
namespace {

// Labels are padded to this width and followed by one space, so a line with an empty label
// continues the value column of the line above.
constexpr int kLabelWidth = 14;
// The clip reports bitstream sizes with room for 15 bytes more.
constexpr std::uint64_t kBitstreamPadding = 15;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so the writing pass needs a copy taken
  // beforehand.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length means a formatting error and gives an empty string.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Collects the report in order. Take moves the text out, so it is the last call on a Report.
class Report {
 public:
  void Line(const std::string& label, const std::string& value) {
    text_ += Format("%-*s %s\n", kLabelWidth, label.c_str(), value.c_str());
  }
  void Heading(const std::string& title) { text_ += "\n" + title + "\n"; }
  void Raw(const std::string& text) { text_ += text; }
  // Measures the longest name first, so that all values in one table start in the same column;
  // each table has its own width.
  void Table(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& [name, value] : rows) Raw(Format("  %-*s  %s\n", int(width), name.c_str(), value.c_str()));
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// A value with its unit where the key says what it measures.
std::string ValueText(const std::string& key, const Variant& value) {
  const VARIANT& v = *value;
  // The rate is fixed point with 16 fraction bits: 1638400 / 65536 prints as 25.000 fps. A value
  // of another type falls through to the plain text at the end.
  if (key == "format_frame_rate" && v.vt == VT_UI4) {
    return Format("%.3f fps (16.16: %" PRIu32 ")", v.ulVal / 65536.0, v.ulVal);
  }
  // The array must have one dimension and exactly two elements before both can be read, and the
  // element type is checked before the data is treated as 32-bit integers. The pair 24000, 1001
  // prints as 23.976 fps (24000/1001); a zero divisor leaves the plain list.
  if (key == "sensor_rate" && v.vt == VT_SAFEARRAY && v.parray != nullptr && SafeArrayGetDim(v.parray) == 1 &&
      v.parray->rgsabound[0].cElements == 2) {
    VARTYPE element = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(v.parray, &element)) && element == VT_UI4) {
      const auto* rate = static_cast<const std::uint32_t*>(v.parray->pvData);
      return rate[1] != 0 ? Format("%.3f fps (%" PRIu32 "/%" PRIu32 ")", double(rate[0]) / rate[1], rate[0], rate[1])
                         : value.Text();
    }
  }
  // The length test comes first because size() - 7 would wrap around for a shorter key.
  const bool kelvin = key.size() > 7 && key.compare(key.size() - 7, 7, "_kelvin") == 0;
  if (kelvin && v.vt == VT_UI4) return std::to_string(v.ulVal) + " K";
  return value.Text();
}

// Every (key, value) of an iterator, taking over its reference.
std::vector<std::pair<std::string, std::string>> IteratorRows(IKestrixMetadataIterator* iterator) {
  Ref<IKestrixMetadataIterator> it = Ref<IKestrixMetadataIterator>::Adopt(iterator);
  std::vector<std::pair<std::string, std::string>> rows;
  // A null iterator gives no rows, and a failing GetKey ends the walk.
  for (Bstr key; it && SUCCEEDED(it->GetKey(key.Out()));) {
    Variant value;
    const HRESULT read = it->GetData(value.Out());
    const std::string name = key.Utf8();
    // A value that cannot be read keeps its row, with the error code in place of the value, so the
    // key still shows and is counted.
    rows.emplace_back(name, SUCCEEDED(read) ? ValueText(name, value) : "unreadable " + HresultText(read));
    // Compared with S_OK, not tested with SUCCEEDED: S_FALSE is a success code too and must also
    // end the loop.
    if (it->Next() != S_OK) break;
  }
  return rows;
}

void DescribeClip(IKestrixClip* clip, const std::string& path, Report& report) {
  report.Line("Clip", path);
  Bstr camera;
  report.Line("Camera", SUCCEEDED(clip->GetCameraType(camera.Out())) ? camera.Utf8() : "unknown");

  // These getters' results are not checked; whatever a call leaves unset prints as the zero given
  // here.
  std::uint32_t width = 0, height = 0;
  std::uint64_t frames = 0, maxBitstream = 0;
  float rate = 0;
  clip->GetWidth(&width);
  clip->GetHeight(&height);
  clip->GetFrameCount(&frames);
  clip->GetFrameRate(&rate);
  report.Line("Video", Format("%" PRIu32 " x %" PRIu32 " pixels processed at full scale", width, height));
  // The duration is frames divided by rate, with 0.00 s shown for a rate of zero, where the
  // division would have no meaning.
  report.Line("", Format("%s frames at %.3f fps (%.2f s)", WithThousands(frames).c_str(), rate,
                         rate > 0 ? double(frames) / rate : 0.0));
  if (auto ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx); ex && SUCCEEDED(ex->GetMaxBitStreamSizeBytes(&maxBitstream))) {
    report.Line("", "largest frame bitstream " + WithThousands(maxBitstream) + " bytes");
  }

  Bstr first, last;
  const bool haveFirst = SUCCEEDED(clip->GetTimecodeForFrame(0, first.Out()));
  // Without the test for zero frames, frames - 1 would wrap to the largest 64-bit index.
  const bool haveLast = frames > 0 && SUCCEEDED(clip->GetTimecodeForFrame(frames - 1, last.Out()));
  std::uint64_t base = 0;
  std::uint32_t drop = 0;
  // Only the success of this query says that the clip has a timecode track. The drop flag it fills
  // in is a fallback for when neither timecode could be read.
  const bool track = [&] {
    auto ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx);
    return ex && SUCCEEDED(ex->QueryTimecodeInfo(&base, &drop));
  }();
  const std::string firstText = haveFirst ? first.Utf8() : "--:--:--:--";
  const std::string lastText = haveLast ? last.Utf8() : "--:--:--:--";
  // The counting named is the one the timecodes are written in (';' before
  // the frames for drop-frame): a clip without a timecode track counts in one
  // too, which QueryTimecodeInfo does not answer for.
  const std::string& written = haveFirst ? firstText : lastText;
  // A first timecode of 01:00:00;00 gives drop-frame, whatever the track's flag says; the last
  // timecode is looked at only when the first is missing.
  const bool dropFrame = haveFirst || haveLast ? written.find(';') != std::string::npos : drop != 0;
  report.Line("Timecode", Format("%s to %s, %s%s", firstText.c_str(), lastText.c_str(),
                                 dropFrame ? "drop-frame" : "non-drop",
                                 track ? "" : " (no timecode track: counted from zero)"));

  if (auto audio = Query<IKestrixClipAudio>(clip, IID_IKestrixClipAudio)) {
    std::uint32_t bits = 0, channels = 0, sampleRate = 0;
    std::uint64_t samples = 0;
    audio->GetAudioBitDepth(&bits);
    audio->GetAudioChannelCount(&channels);
    audio->GetAudioSampleRate(&sampleRate);
    audio->GetAudioSampleCount(&samples);
    // No channels means no audio, even when the clip offers the audio interface.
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
  // Generic over the interface, since the gyroscope and accelerometer types differ but offer the
  // same calls. A missing interface or a count of zero adds no line.
  auto motion = [&](auto held, const char* name) {
    if (!held) return;
    float sampleRate = 0;
    std::uint32_t count = 0;
    held->GetSampleRate(&sampleRate);
    held->GetSampleCount(&count);
    if (count == 0) return;
    std::string line = Format("%-14s %s samples at %g Hz", name, WithThousands(count).c_str(), sampleRate);
    float sample[3] = {};
    std::uint32_t read = 0;
    // The first sample is an extra: it is added only when the read succeeds and reports exactly
    // one sample, otherwise the line ends after the rate.
    if (SUCCEEDED(held->GetSampleRange(0, 1, sample, &read)) && read == 1) {
      line += Format("; first (%g, %g, %g)", sample[0], sample[1], sample[2]);
    }
    // Only the first motion line carries the label, whichever sensor it is for, so a clip with
    // just an accelerometer is still labelled.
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

// Lists each attribute in table order, with its range where there is one. A clip without the
// attributes interface gets no section at all, not even a heading.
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
    Variant value;
    const HRESULT read =
        attributes->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), value.Out());
    // An attribute without a readable value stays in the table as none. Its range is asked for
    // separately, so it may still follow.
    std::string text = SUCCEEDED(read) ? value.Text() : "none";
    Variant low, high;
    std::uint32_t readOnly = 0;
    if (SUCCEEDED(attributes->GetClipAttributeRange(static_cast<KestrixClipProcessingAttribute>(attribute), low.Out(),
                                                    high.Out(), &readOnly))) {
      text += Format("  (%s to %s%s)", low.Text().c_str(), high.Text().c_str(),
                     readOnly ? ", read-only" : "");
    }
    rows.emplace_back(name, text);
  }
  std::uint32_t isoCount = 0, readOnly = 0;
  // The first call passes no buffer and only asks for the count, which sizes the vector for the
  // second call.
  if (SUCCEEDED(attributes->GetISOList(nullptr, &isoCount, &readOnly)) && isoCount > 0) {
    std::vector<std::uint32_t> isos(isoCount);
    attributes->GetISOList(isos.data(), &isoCount, &readOnly);
    std::string list;
    for (std::uint32_t i = 0; i < isoCount; ++i) list += (i ? ", " : "") + std::to_string(isos[i]);
    rows.emplace_back("ISO choices", list + (readOnly ? " (read-only)" : ""));
  }
  report.Heading("Processing attributes");
  report.Table(rows);
}

// Each scale the clip lists, with what a job of its first frame makes of it:
// the clip lists every scale, also one that its frames' jobs refuse.
void DescribeResolutions(IKestrixClip* clip, const FrameReader& readFrame, const ScaleDecoder& decode,
                         Report& report) {
  report.Heading("Processed resolutions and decoding");
  auto resolutions = Query<IKestrixClipResolutions>(clip, IID_IKestrixClipResolutions);
  auto details = Query<IKestrixDecodingDetails>(clip, IID_IKestrixDecodingDetails);
  std::uint32_t count = 0;
  if (!resolutions || FAILED(resolutions->GetResolutionCount(&count))) {
    report.Raw("  none: the first frame has no readable bitstream\n");
    return;
  }
  // This text stays when the reader is empty; a reader that fails replaces it with its own reason.
  std::string unread = "no frame reader";
  // Read once and used for all four scales, so a first frame that cannot be read leaves every
  // scale marked as not tried.
  const Ref<IKestrixFrame> first = readFrame ? readFrame(0, unread) : Ref<IKestrixFrame>();
  static constexpr KestrixResolutionScale kScales[] = {kestrixResolutionScaleFull, kestrixResolutionScaleHalf,
                                                       kestrixResolutionScaleQuarter, kestrixResolutionScaleEighth};
  std::vector<std::pair<std::string, std::string>> rows;
  for (KestrixResolutionScale scale : kScales) {
    std::uint32_t width = 0, height = 0, block = 0;
    resolutions->GetClosestResolutionForScale(scale, &width, &height);
    // The inner call joins the two numbers and the outer pads them to 11 characters, so the notes
    // line up: 960 x 540 has 9 and gets two spaces.
    std::string text = Format("%-11s", Format("%" PRIu32 " x %" PRIu32, width, height).c_str());
    KestrixResolutionScale effective = scale;
    // Both details must be available, or the row says only that the scale decodes. The effective
    // scale may differ from the one asked for.
    const bool described = details && SUCCEEDED(details->GetEffectiveScale(scale, &effective)) &&
                           SUCCEEDED(details->GetLumaBlockSize(scale, &block));
    const std::string failure = first && decode ? decode(first.Get(), scale) : std::string();
    // Tested before the failure text, because an empty text also results when no decode was
    // attempted and would otherwise read as success.
    if (!first || !decode) {
      text += "  not tried (" + Printable(first ? "no decoder" : "frame 0: " + unread) + ")";
    } else if (!failure.empty()) {
      text += "  not decoded (" + Printable(failure) + ")";
    } else if (described) {
      text += Format("  decodes at %s scale, luma blocks of %" PRIu32, ScaleName(effective), block);
    } else {
      text += "  decodes";
    }
    rows.emplace_back(std::string(ScaleName(scale)) + " scale", text);
  }
  report.Table(rows);
  report.Raw(Format("  (%" PRIu32 " distinct resolution%s)\n", count, count == 1 ? "" : "s"));
}

void DescribeMetadata(IKestrixClip* clip, Report& report) {
  IKestrixMetadataIterator* it = nullptr;
  // When the clip gives no iterator the section still appears, with a count of zero.
  const auto rows = SUCCEEDED(clip->GetMetadataIterator(&it)) ? IteratorRows(it)
                                                             : std::vector<std::pair<std::string, std::string>>{};
  report.Heading(Format("Clip metadata (%zu keys)", rows.size()));
  report.Table(rows);
}

// One row per per-frame key, one column per frame. The frames come from read
// jobs; their bitstream sizes from the clip, so they show without them.
void DescribeFrames(IKestrixClip* clip, const FrameReader& readFrame, std::uint64_t frames, Report& report) {
  std::uint64_t count = 0;
  clip->GetFrameCount(&count);
  // Asking for 4 frames of a 2-frame clip gives two columns. An empty clip returns here, before
  // any heading is written.
  frames = std::min(frames, count);
  if (frames == 0) return;
  auto ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx);
  std::vector<std::string> labels = {"frame", "timecode", "bitstream bytes", "processed size"};
  constexpr std::size_t kFixedRows = 4;
  // labels[row] names cells[row], and the second index is the frame. Both vectors must grow
  // together.
  std::vector<std::vector<std::string>> cells(labels.size());
  std::string unread;  // why per-frame values are missing, once
  for (std::uint64_t index = 0; index < frames; ++index) {
    cells[0].push_back(std::to_string(index));
    Bstr timecode;
    cells[1].push_back(SUCCEEDED(clip->GetTimecodeForFrame(index, timecode.Out())) ? timecode.Utf8() : "--");
    std::uint64_t size = 0;
    // Without the interface a failure code stands in for the answer, so the size shows as error.
    const HRESULT sized = ex ? ex->GetBitStreamSizeBytes(index, &size) : E_NOINTERFACE;
    std::string failure;
    Ref<IKestrixFrame> frame = readFrame ? readFrame(index, failure) : Ref<IKestrixFrame>();
    // A dropped frame has no sample of its own (the clip answers E_UNEXPECTED for its size).
    const bool dropped = !frame && (failure == kDroppedFrame || sized == E_UNEXPECTED);
    // The padding is taken off to show the bitstream's own size: 1000015 prints as 1,000,000. A
    // size below 15 would wrap around in the subtraction and counts as an error.
    cells[2].push_back(dropped                  ? "dropped"
                       : SUCCEEDED(sized) && size >= kBitstreamPadding ? WithThousands(size - kBitstreamPadding)
                                                                      : "error");
    std::vector<std::pair<std::string, std::string>> values;
    if (!frame) {
      cells[3].push_back("");
      // Only the first reason is kept, for the single note under the table. Dropped frames are
      // left out of it, since their column already says so.
      if (!dropped && unread.empty()) unread = failure.empty() ? "no frame reader" : failure;
    } else {
      std::uint32_t width = 0, height = 0;
      auto frameEx = Query<IKestrixFrameEx>(frame.Get(), IID_IKestrixFrameEx);
      cells[3].push_back(frameEx && SUCCEEDED(frameEx->GetProcessedImageResolution(&width, &height))
                             ? Format("%" PRIu32 " x %" PRIu32, width, height)
                             : "none");
      IKestrixMetadataIterator* it = nullptr;
      if (SUCCEEDED(frame->GetMetadataIterator(&it))) values = IteratorRows(it);
    }
    // A frame with more values than any before it adds rows. Each new row starts with one blank
    // per earlier frame: first seen at frame 2, it gets two blanks, and this frame's value is
    // appended below.
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (labels.size() <= kFixedRows + k) {
        labels.push_back(values[k].first);
        cells.emplace_back(index, "");
      }
    }
    // Appends exactly one cell per frame to every value row, blank where this frame has fewer
    // values. The rows thus stay equally long, which the width pass relies on when it indexes
    // widths by column.
    for (std::size_t row = kFixedRows; row < cells.size(); ++row) {
      cells[row].push_back(row - kFixedRows < values.size() ? values[row - kFixedRows].second : "");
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
    // Cells are right-aligned to the widest one in their column, while labels are left-aligned.
    for (std::size_t c = 0; c < cells[row].size(); ++c) line += Format("  %*s", int(widths[c]), cells[row][c].c_str());
    report.Raw(line + "\n");
  }
  if (!unread.empty()) report.Raw("  (per-frame values not shown: " + Printable(unread) + ")\n");
}

}  // namespace

// The returned callable holds a reference to the session and a plain pointer to the clip, so it
// keeps neither alive. Only HostError becomes a failure text; other exceptions pass through.
FrameReader ReadJobFrames(const HostSession& session, IKestrixClip* clip) {
  return [&session, clip](std::uint64_t index, std::string& failure) {
    try {
      return session.ReadFrame(clip, index);
    } catch (const HostError& error) {
      // E_UNEXPECTED is turned into the agreed marker, which DescribeFrames compares with to tell
      // a dropped frame from a failed read.
      failure = error.Result() == E_UNEXPECTED ? kDroppedFrame : error.what();
      return Ref<IKestrixFrame>();
    }
  };
}

ScaleDecoder DecodeJobScales(const HostSession& session) {
  return [&session](IKestrixFrame* frame, KestrixResolutionScale scale) {
    try {
      // The decoded picture is not kept: what counts is whether the job throws.
      session.Decode(frame, {.scale = scale});
      return std::string();
    } catch (const HostError& error) {
      return std::string(error.what());
    }
  };
}

// The order of these calls is the order of the sections. Frame 0 may be read twice, once for the
// trial decodes and once for the per-frame table.
std::string InspectClip(IKestrixClip* clip, const std::string& path, const FrameReader& readFrame,
                        const ScaleDecoder& decode, std::uint64_t frames) {
  Report report;
  DescribeClip(clip, path, report);
  DescribeAttributes(clip, report);
  DescribeResolutions(clip, readFrame, decode, report);
  DescribeMetadata(clip, report);
  DescribeFrames(clip, readFrame, frames, report);
  return report.Take();
}

}  // namespace kestrix::host
