/*
 * Pulls a sidecar through the parser chunk by chunk and turns parser callbacks into calls on the
 * handler at the top of the context's stack. Read drives the loop; the parser calls the static
 * functions with the context as ctx, and Dispatch carries the handler's answer back as 1 or 0,
 * where 0 ends the parse. Context and reader refer to each other: the context takes the clip
 * description from the reader and sends its reports through it. Read continues at fileOffset_,
 * which only Setup returns to zero, so each Read needs its own Setup.
 */
#include "sidecar/sidecar_read_driver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "sidecar/sidecar_skip_handlers.h"

namespace kestrix {

namespace {

constexpr char kLutDataKey[] = "post_3dlut_sidecar_data";
constexpr size_t kLutDataKeyLength = sizeof(kLutDataKey) - 1;

KtrxSidecarReadContext& Context(void* ctx) { return *static_cast<KtrxSidecarReadContext*>(ctx); }

// Hands one event to the handler on top of the stack. The handler is held for
// the call, so it may pop itself.
template <typename Call>
int Dispatch(void* ctx, Call call) {
  KtrxSidecarReadContext& context = Context(ctx);
  const std::shared_ptr<KtrxSidecarReadHandler> top = context.TopHandler();
  if (!top) return 0;
  return call(*top, context) ? 1 : 0;
}

}  // namespace

// The entries are matched by position, so their order has to follow the fields of
// JsonSaxCallbacks.
const JsonSaxCallbacks KtrxSidecarReader::kCallbacks{
    OnNull,   nullptr,         nullptr,    nullptr,  OnNumber,     OnString,
    OnSkippedString, OnStartMap, OnMapKey, OnEndMap, OnStartArray, OnEndArray,
};

// ---- context ---------------------------------------------------------------

void KtrxSidecarReadContext::Reset(std::shared_ptr<KtrxSidecarReadHandler> root) {
  // The delegate and the parser stay as they are. A null root leaves the stack empty, and Dispatch
  // then refuses the first event.
  handlers_.clear();
  if (root) handlers_.push_back(std::move(root));
  currentClipKey = nullptr;
  currentPerFrameKey = nullptr;
  currentValue.unset = 1;
  pairElementIndex = 0;
  skippedStringOffset_ = 0;
}

void KtrxSidecarReadContext::ReportError(std::string_view text) {
  // Counting first makes the line that of the parser's position and not that of the last count.
  // The string copy supplies the terminating NUL the reporter expects, which a view into the
  // parser's text may lack.
  reader_->CountLines();
  reader_->Report(true, std::string(text).c_str(), reader_->lineNumber_);
}

void KtrxSidecarReadContext::ReportWarning(std::string_view text) {
  reader_->CountLines();
  reader_->Report(false, std::string(text).c_str(), reader_->lineNumber_);
}

float KtrxSidecarReadContext::GetAnalogGain() const { return reader_->analogGain_; }
const CameraModel* KtrxSidecarReadContext::GetCameraModel() const { return &reader_->cameraModel_; }
uint32_t KtrxSidecarReadContext::GetFrameRate() const { return reader_->frameRate_; }
uint8_t KtrxSidecarReadContext::GetDropFrame() const { return reader_->dropFrame_; }
uint32_t KtrxSidecarReadContext::GetTimecodeBase() const { return reader_->timecodeBase_; }
uint64_t KtrxSidecarReadContext::GetFrameCount() const { return reader_->frameCount_; }

// ---- reader ----------------------------------------------------------------

KtrxSidecarReader::KtrxSidecarReader(SidecarParserArena& arena)
    : context_(this), allocator_(arena.Allocator()) {}

KtrxSidecarReader::~KtrxSidecarReader() {
  // The parser's memory lies in the arena, so the reader has to be destroyed before the arena is
  // reset or freed.
  JsonSaxParser::Free(parser_);
  context_.SetParser(nullptr);
}

bool KtrxSidecarReader::Setup(std::shared_ptr<KtrxSidecarReadHandler> root, uint32_t timecodeBase,
                              uint32_t frameRate, uint8_t dropFrame, const CameraModel& camera, float analogGain,
                              uint64_t frameCount) {
  context_.Reset(std::move(root));
  timecodeBase_ = timecodeBase;
  frameRate_ = frameRate;
  dropFrame_ = dropFrame;
  frameCount_ = frameCount;
  cameraModel_ = camera;
  analogGain_ = analogGain;
  // Clearing the reporter here is why SetReporter has to follow Setup.
  reporter_ = nullptr;
  countedUpTo_ = 0;
  chunkLength_ = 0;
  fileOffset_ = 0;
  lineNumber_ = 1;
  JsonSaxParser::Free(parser_);
  parser_ = nullptr;
  context_.SetParser(nullptr);
  try {
    parser_ = JsonSaxParser::Create(&kCallbacks, &allocator_, &context_);
  } catch (const std::exception&) {
    // A std::bad_alloc from the arena ends here; if Read is called despite the false result, it
    // returns ParseFailed for an open file.
    parser_ = nullptr;
  }
  context_.SetParser(parser_);
  return parser_ != nullptr;
}

// Can be called repeatedly within a chunk, because countedUpTo_ marks what is done. If a handler
// reports with 100 bytes consumed, the newlines in bytes 0 to 99 are counted then, and the call
// after Parse goes on from byte 100.
void KtrxSidecarReader::CountLines() {
  const size_t upTo = std::min(parser_ ? parser_->BytesConsumed() : 0, chunkLength_);
  if (upTo <= countedUpTo_) return;
  const unsigned char* p = chunk_ + countedUpTo_;
  const unsigned char* end = chunk_ + upTo;
  while ((p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    ++lineNumber_;
    ++p;
  }
  countedUpTo_ = upTo;
}

void KtrxSidecarReader::Report(bool error, const char* text, uint32_t lineNumber) {
  // Without a reporter, warnings and errors are dropped; the result of Read is unaffected.
  if (!reporter_) return;
  if (error) {
    reporter_->ReportError(fileName_.c_str(), lineNumber, text);
  } else {
    reporter_->ReportWarning(fileName_.c_str(), lineNumber, text);
  }
}

SidecarReadResult KtrxSidecarReader::Read(const std::string& path, const platform::File& file) {
  fileName_ = path;
  if (!file.IsOpen()) {
    Report(true, kSidecarReadFailure, 0);
    return SidecarReadResult::NoFile;
  }
  if (!parser_) return SidecarReadResult::ParseFailed;
  parser_->Configure(JsonParserOption::AllowComments, true);
  for (;;) {
    countedUpTo_ = 0;
    // With the length at 0, CountLines does nothing until new bytes are in place.
    chunkLength_ = 0;
    size_t got = 0;
    try {
      got = file.ReadAt(chunk_, kChunkSize, fileOffset_);
    } catch (const std::exception&) {
      // The rest of the file cannot be had, so it was not read completely.
      Report(true, kSidecarReadFailure, 0);
      return SidecarReadResult::ParseFailed;
    }
    if (got == 0) {
      // An empty file has no document and fails without a report.
      if (fileOffset_ == 0) return SidecarReadResult::ParseFailed;
      // A file that ends inside its document, or before one, was not read
      // completely, whatever the values delivered so far.
      if (!parser_->DocumentComplete()) {
        Report(true, kSidecarParseFailure, lineNumber_);
        return SidecarReadResult::ParseFailed;
      }
      return SidecarReadResult::Parsed;
    }
    chunkLength_ = got;
    // chunk_ has one spare byte, so this index is valid even after a full 512-byte read.
    chunk_[got] = 0;
    JsonParseStatus status;
    try {
      status = parser_->Parse(chunk_, got);
    } catch (...) {
      // Whatever exception reaches this point, from the parser or a handler, is reported as an
      // allocation failure.
      CountLines();
      Report(true, kSidecarAllocationFailure, lineNumber_);
      return SidecarReadResult::ParseFailed;
    }
    CountLines();
    if (status != JsonParseStatus::Ok) {
      // When a handler stopped the parse after its own report, this adds a second, general one.
      Report(true, kSidecarParseFailure, lineNumber_);
      return SidecarReadResult::ParseFailed;
    }
    fileOffset_ += got;
  }
}

// ---- trampolines -------------------------------------------------------------

int KtrxSidecarReader::OnNull(void* ctx) {
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnNull(c); });
}

int KtrxSidecarReader::OnNumber(void* ctx, const char* text, size_t length) {
  return Dispatch(ctx, [&](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) {
    return h.OnNumber(c, text, length);
  });
}

int KtrxSidecarReader::OnString(void* ctx, const unsigned char* text, size_t length) {
  return Dispatch(ctx, [&](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) {
    return h.OnString(c, text, length);
  });
}

int KtrxSidecarReader::OnSkippedString(void* ctx, uint64_t offset) {
  // Stored before the dispatch, so the handler can already read the offset from the context. It
  // receives an empty string in place of the skipped content.
  Context(ctx).SetSkippedStringOffset(offset);
  static const unsigned char kEmpty[1] = {0};
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnString(c, kEmpty, 0); });
}

int KtrxSidecarReader::OnStartMap(void* ctx) {
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnStartMap(c); });
}

int KtrxSidecarReader::OnMapKey(void* ctx, const unsigned char* text, size_t length) {
  KtrxSidecarReadContext& context = Context(ctx);
  // The LUT block is raw lines, not a JSON string: the parser skips it and the
  // 3D LUT line reader reads it from the file afterwards.
  if (length >= kLutDataKeyLength && std::memcmp(text, kLutDataKey, kLutDataKeyLength) == 0) {
    // The current handler never sees this key. The skip handler goes on top to receive the value's
    // event, leaving the handler below in the state it was in.
    context.Parser()->SkipNextString();
    context.PushHandler(std::make_shared<KtrxSidecarMetadataSkipHandler>());
    return 1;
  }
  return Dispatch(ctx, [&](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) {
    return h.OnMapKey(c, text, length);
  });
}

int KtrxSidecarReader::OnEndMap(void* ctx) {
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnEndMap(c); });
}

int KtrxSidecarReader::OnStartArray(void* ctx) {
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnStartArray(c); });
}

int KtrxSidecarReader::OnEndArray(void* ctx) {
  return Dispatch(ctx, [](KtrxSidecarReadHandler& h, KtrxSidecarReadContext& c) { return h.OnEndArray(c); });
}

}  // namespace kestrix
