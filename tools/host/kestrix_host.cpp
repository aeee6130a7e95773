// kestrix-host: the library as a third-party host uses it, through
// libkestrix.so and its public header only.
//
//   kestrix-host inspect <clip> [frames]
//       prints what the clip holds and the per-frame values of its first
//       frames (4 unless given)
//   kestrix-host demo <clip> [frame]
//       the main job for one clip: inspects it, reads the frame (0 unless
//       given), decodes and processes it into PNG pictures beside the clip,
//       trims frames from it into a new clip with a progress bar, and edits
//       the frame's white balance in the clip's sidecar and decodes again
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "clip_report.h"
#include "host_session.h"
#include "png_file.h"
#include "scene_distance.h"

namespace {

using namespace kestrix::host;

// The 4 in this text is written out, while main takes the default from kInspectedFrames, so a
// change to one needs a change to the other.
constexpr const char* kUsage =
    "usage: kestrix-host inspect <clip> [frames]\n"
    "       kestrix-host demo <clip> [frame]\n"
    "  inspect  describe a clip and the per-frame values of its first frames (4 unless given)\n"
    "  demo     inspect the clip, decode a frame (0 unless given) into PNG files beside it,\n"
    "           trim frames into a new clip and decode again at another white balance\n";

// An upper bound: TrimDemo takes fewer frames when the clip ends sooner.
constexpr std::uint64_t kTrimmedFrames = 12;
// The value also goes into the name of the picture written after the edit, which ends in
// -rgba8-3200K.png.
constexpr std::uint32_t kEditedKelvin = 3200;

// Accepts the text when strtoull consumed it to its end: "12" passes, while "" leaves end at text
// and "12x" stops at the x. The test for a leading minus is needed because strtoull would take
// "-1" and wrap it to a huge value.
bool ParseNumber(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && text[0] != '-';
}

void PrintLibrary(const HostSession& session) {
  std::string devices;
  for (const HostSession::CpuDevice& device : session.CpuDevices()) {
    // The separator goes in front of a name once the list holds something, so two devices give "A,
    // B" with no comma left over.
    devices += (devices.empty() ? "" : ", ") + device.name;
  }
  std::printf("Library        %s\n", HostSession::LibraryPath().c_str());
  std::printf("               CPU pipeline, decodes with %s (devices: %s)\n",
              InstructionSetName(session.InstructionSet()).c_str(), devices.empty() ? "none" : devices.c_str());
}

// The clip's report, its frames read and its scales decoded by the session's jobs.
void PrintReport(const HostSession& session, IKestrixClip* clip, const std::string& path, std::uint64_t frames) {
  // InspectClip returns the whole report as one text before fputs runs, so a report that throws
  // prints nothing of itself.
  std::fputs(InspectClip(clip, path, ReadJobFrames(session, clip), DecodeJobScales(session), frames).c_str(), stdout);
}

// The session is declared before the clip so that the clip's reference is destroyed first, while
// the session still exists. Demo declares them in the same order.
int Inspect(const std::string& path, std::uint64_t frames) {
  HostSession session;
  Ref<IKestrixClip> clip = session.OpenClip(path);
  PrintReport(session, clip.Get(), path, frames);
  return 0;
}

// One picture the demo writes.
struct Output {
  const char* label;
  KestrixResolutionScale scale;
  KestrixResourceFormat format;
  // Appended to the clip's stem and frame number, so two outputs with the same suffix would
  // overwrite each other's picture.
  const char* suffix;
};

// Picks the PNG writer by the picture's format and returns the text for the file column. Whatever
// is not RGBF32 is written as four bytes per pixel, so another format needs a branch of its own
// here.
std::string WritePicture(const DecodedImage& image, const std::string& file) {
  if (image.format == kestrixResourceFormatRGBF32) {
    const auto* samples = reinterpret_cast<const float*>(image.bytes.data());
    // The writer gets a count of floats, not bytes: a 2 x 1 picture has 24 bytes, which makes 6
    // samples.
    kestrix::demo::WritePng16FromFloat(file, {image.width, image.height, 3}, {samples, image.bytes.size() / sizeof(float)});
    return "16-bit RGB PNG";
  }
  kestrix::demo::WritePng8(file, {image.width, image.height, 4}, image.bytes);
  return "8-bit RGBA PNG";
}

// The column widths match PrintPicture: the 11 characters of "decode" there are "%8.1f" and " ms".
void PrintPictureHeading() {
  std::printf("  %-24s %-11s %11s  %9s   %-15s %s\n", "picture", "pixels", "decode", "PSNR", "file", "");
}

// Prints one row under the heading. The PSNR carries three cases: infinity means that the pictures
// are equal, NaN that there was nothing to compare with, which leaves the dashes in place, and a
// finite number is shown in dB.
void PrintPicture(const char* label, const DecodedImage& image, double psnr, const std::string& kind,
                  const std::string& file) {
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
  char distance[32] = "     --";
  if (std::isinf(psnr)) {
    std::snprintf(distance, sizeof distance, "  exact");
  } else if (!std::isnan(psnr)) {
    std::snprintf(distance, sizeof distance, "%6.2f dB", psnr);
  }
  std::printf("  %-24s %-11s %8.1f ms  %9s   %-15s %s\n", label, size.c_str(), image.milliseconds, distance,
              kind.c_str(), file.c_str());
}

// A bar on the terminal redrawn at each TrimProgress; elsewhere one line at the end.
class ProgressBar {
 public:
  explicit ProgressBar(std::uint64_t frames) : frames_(frames), terminal_(::isatty(STDOUT_FILENO) == 1) {}
  // Called from the trim's progress callback. The lock covers last_ and the printing, so an update
  // and Finish cannot mix their output.
  void Update(float progress) {
    std::lock_guard hold(lock_);
    last_ = progress;
    if (terminal_) Draw('\r');
  }
  void Finish(bool ok) {
    std::lock_guard hold(lock_);
    // The last progress reported may lie below 1, so success sets the bar to full. After a failure
    // it stays where the trim stopped.
    if (ok) last_ = 1.0f;
    Draw(terminal_ ? '\r' : ' ');
    std::printf("\n");
  }

 private:
  // Expects the caller to hold lock_: the mutex is not recursive, so locking here again would
  // hang. A lead of '\r' moves back to the line's start and draws over the previous bar, which
  // works because the text does not get shorter.
  void Draw(char lead) {
    constexpr int kWidth = 40;
    // NaN and infinity count as 0 and the rest is clamped to 0..1, which keeps kWidth - filled
    // from going negative. With 12 frames, p = 0.5 gives 20 of 40 marks, 50 % and 6 of 12 frames.
    const float p = std::isfinite(last_) ? std::fmin(std::fmax(last_, 0.0f), 1.0f) : 0.0f;
    const int filled = static_cast<int>(p * kWidth + 0.5f);
    std::printf("%c  [%s%s] %3d %%  %llu of %llu frames", lead, std::string(filled, '#').c_str(),
                std::string(kWidth - filled, '.').c_str(), static_cast<int>(p * 100 + 0.5f),
                static_cast<unsigned long long>(std::llround(p * frames_)), static_cast<unsigned long long>(frames_));
    // The line has no newline yet, so without the flush a terminal would not show it.
    std::fflush(stdout);
  }
  std::mutex lock_;
  std::uint64_t frames_;
  bool terminal_;
  float last_ = 0;
};

std::string Stem(const std::string& path) {
  const std::filesystem::path p(path);
  return (p.parent_path() / p.stem()).string();
}

void DecodePictures(const HostSession& session, IKestrixClip* clip, IKestrixFrame* frame, std::uint64_t index,
                    const std::string& stem) {
  static constexpr Output kOutputs[] = {
      {"RGBAU8, full resolution", kestrixResolutionScaleFull, kestrixResourceFormatRGBAU8, "-rgba8.png"},
      {"RGBAU8, half resolution", kestrixResolutionScaleHalf, kestrixResourceFormatRGBAU8, "-rgba8-half.png"},
      {"RGBF32, full resolution", kestrixResolutionScaleFull, kestrixResourceFormatRGBF32, "-rgb16.png"},
  };
  PrintPictureHeading();
  // Shared by the whole loop, so the note at the end gives the last reason that was set.
  std::string why;
  for (const Output& o : kOutputs) {
    const DecodeRequest request{.scale = o.scale, .format = o.format};
    // Each output has its own try, so a scale or format that fails prints its row and the next one
    // still runs.
    try {
      const DecodedImage image = session.Decode(frame, request);
      const std::string file = stem + o.suffix;
      const std::string kind = WritePicture(image, file);
      // The picture is already on disk when the distance is worked out, and DistanceFromScene
      // answers NaN for a HostError, so a missing reference does not cost the row.
      PrintPicture(o.label, image, DistanceFromScene(session, clip, index, request, image, why), kind, file);
    } catch (const HostError& error) {
      std::printf("  %-24s not decoded: %s\n", o.label, error.what());
    }
  }
  std::printf("  PSNR: against the encoded scene's own planes, processed by the library with the same settings\n"
              "  (8-bit pictures: peak 255 over R, G and B; float pictures: peak 1.0)\n");
  if (!why.empty()) std::printf("  no PSNR where shown --: %s\n", why.c_str());
}

void TrimDemo(const HostSession& session, IKestrixClip* clip, const std::string& path, std::uint64_t frame) {
  std::uint64_t count = 0;
  clip->GetFrameCount(&count);
  const std::uint64_t first = frame < count ? frame : 0;
  // Demo has refused an index past the end, so first lies inside the clip. Frame 5 of a 10-frame
  // clip gives min(12, 5) = 5 frames, 5 to 9.
  const std::uint64_t frames = std::min(kTrimmedFrames, count - first);
  const std::string out = Stem(path) + "-trim.ktrx";
  std::printf("\nTrim: frames %llu to %llu into %s\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + frames - 1), out.c_str());
  if (std::filesystem::exists(out)) {
    std::printf("  not trimmed: %s exists already; remove it to trim again\n", out.c_str());
    return;
  }
  ProgressBar bar(frames);
  try {
    // The callback holds bar by reference, so bar is declared outside the try and outlives the
    // call.
    session.Trim(clip, out, first, frames, [&bar](float p) { bar.Update(p); });
    bar.Finish(true);
  } catch (const HostError& error) {
    bar.Finish(false);
    std::printf("  not trimmed: %s\n", error.what());
    return;
  }
  std::printf("\nThe trimmed clip:\n");
  Ref<IKestrixClip> trimmed = session.OpenClip(out);
  PrintReport(session, trimmed.Get(), out, 2);
}

// Demo runs this last because it changes the frame's metadata and the clip's sidecar; the pictures
// and the trim before it use the values the clip came with.
void WhiteBalanceDemo(const HostSession& session, IKestrixClip* clip, IKestrixFrame* frame, std::uint64_t index,
                      const std::string& stem) {
  std::printf("\nSidecar: white balance of frame %llu set to %u K\n", static_cast<unsigned long long>(index),
              kEditedKelvin);
  Variant before;
  const Bstr key("white_balance_kelvin");
  // Read before SetMetadata so that the printed line can show the old value beside the new one. A
  // frame without the key is no error and shows "none".
  const bool hadValue = SUCCEEDED(frame->GetMetadata(key.Get(), before.Out()));
  Variant kelvin = Variant::U32(kEditedKelvin);
  Check(frame->SetMetadata(key.Get(), kelvin.Get()), "the frame refuses the white balance");
  // Not passed to Check: a sidecar that cannot be written is reported in the row below, and the
  // demo goes on.
  const HRESULT saved = clip->SaveSidecarFile();
  std::printf("  %-24s %s -> %u K, %s\n", "white_balance_kelvin", hadValue ? (before.Text() + " K").c_str() : "none",
              kEditedKelvin, SUCCEEDED(saved) ? "saved in the clip's sidecar" : ("not saved: " + HresultText(saved)).c_str());
  // The frame read again carries the sidecar's value.
  Ref<IKestrixFrame> again = session.ReadFrame(clip, index);
  const DecodedImage image = session.Decode(again.Get(), {});
  const std::string file = stem + "-rgba8-" + std::to_string(kEditedKelvin) + "K.png";
  std::string why;
  const double psnr = DistanceFromScene(session, clip, index, {}, image, why);
  PrintPicture("RGBAU8, full resolution", image, psnr, WritePicture(image, file), file);
}

int Demo(const std::string& path, std::uint64_t index) {
  HostSession session;
  PrintLibrary(session);
  Ref<IKestrixClip> clip = session.OpenClip(path);
  std::uint64_t count = 0;
  Check(clip->GetFrameCount(&count), "frame count");
  // Also refuses index 0 of a clip without frames, which TrimDemo relies on.
  if (index >= count) throw HostError(E_INVALIDARG, path + " has " + std::to_string(count) + " frames, no frame " + std::to_string(index));
  PrintReport(session, clip.Get(), path, 2);

  const std::string stem = Stem(path) + "-frame" + std::to_string(index);
  std::printf("\nFrame %llu, decoded and processed by the library (%s):\n", static_cast<unsigned long long>(index),
              InstructionSetName(session.InstructionSet()).c_str());
  // Declared outside the try so that a failed read leaves it null. The pictures and the white
  // balance are then skipped, but the trim, which needs no decoded frame, still runs.
  Ref<IKestrixFrame> frame;
  try {
    frame = session.ReadFrame(clip.Get(), index);
  } catch (const HostError& error) {
    std::printf("  not decoded: %s\n", error.what());
  }
  if (frame) DecodePictures(session, clip.Get(), frame.Get(), index, stem);
  TrimDemo(session, clip.Get(), path, index);
  if (frame) WhiteBalanceDemo(session, clip.Get(), frame.Get(), index, stem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if ((command == "inspect" || command == "demo") && (argc == 3 || argc == 4)) {
    // One number with two meanings: a count of frames for inspect, a frame index for demo.
    std::uint64_t number = command == "inspect" ? kestrix::host::kInspectedFrames : 0;
    if (argc == 4 && !ParseNumber(argv[3], number)) {
      std::fprintf(stderr, "kestrix-host: \"%s\" is not a number\n%s", argv[3], kUsage);
      return 2;
    }
    try {
      return command == "inspect" ? Inspect(argv[2], number) : Demo(argv[2], number);
    } catch (const std::exception& e) {
      // stdout is buffered when it is not a terminal, so it is flushed first to keep the report
      // ahead of the error.
      std::fflush(stdout);
      std::fprintf(stderr, "kestrix-host: %s\n", e.what());
      return 1;
    }
  }
  const bool help = command == "-h" || command == "--help";
  std::fputs(kUsage, help ? stdout : stderr);
  // Exit status 0 is success or help, 1 a job that failed, 2 a command line that was refused.
  return help ? 0 : 2;
}
