/*
 * Opens a clip file in a test and reaches its metadata and frames through the calls a host makes.
 * OpenTestClip gives the clip, and TestClip adds the file and codec that must outlive it. The
 * frame helpers read the sample afresh through ReadTestFrame for each call, so FrameExposure sees
 * an edit by SetFrameExposure only through what is kept beyond the frame object that took it.
 */
#pragma once
// Opening synthetic clips as a host does, through the clip side of OpenClip,
// with a recording stand-in for the codec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/com_ref.h"
#include "api/variant_shapes.h"
#include "support/fake_clip_codec.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace kestrix::api::test {

using kestrix::test::SyntheticClip;
using kestrix::test::TempDirectory;

// Owns one BSTR and frees it once; a copy would free it twice, so copying is deleted. Default
// construction leaves text null, ready to be filled as an out parameter.
struct Bstr {
  BSTR text = nullptr;
  explicit Bstr(const std::string& utf8) { Utf8ToBstr(&text, utf8.c_str()); }
  Bstr() = default;
  ~Bstr() { SysFreeString(text); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  std::string Utf8() const {
    std::string out;
    BstrToUtf8(text, out);
    return out;
  }
};

struct Variant {
  VARIANT value;
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  // Lets &value go straight to a call that wants a VARIANT*. It also hides the wrapper's own
  // address, which takes std::addressof.
  VARIANT* operator&() { return &value; }
  static void U16(VARIANT* v, std::uint16_t x) { SetVariantU16(v, x); }
};

// The clip's "reel_name", set and read through SetMetadata and GetMetadata.
inline HRESULT SetReel(IKestrixClip* clip, const std::string& reel) {
  Bstr key("reel_name");
  Variant value;
  SetVariantText(&value.value, reel.c_str());
  return clip->SetMetadata(key.text, &value);
}
inline std::string ReelOf(IKestrixClip* clip) {
  Bstr key("reel_name");
  Variant value;
  if (clip->GetMetadata(key.text, &value) != S_OK || value.value.vt != VT_BSTR) return "<none>";
  std::string text;
  BstrToUtf8(value.value.bstrVal, text);
  return text;
}

inline ComRef<IKestrixClip> OpenTestClip(FakeClipCodec& codec, const std::string& path, HRESULT* result = nullptr) {
  Bstr name(path);
  // Null from the start, so an open that fails without writing it gives an empty reference.
  IKestrixClip* clip = nullptr;
  const HRESULT opened = OpenClipObject(codec, name.text, true, &clip);
  if (result != nullptr) *result = opened;
  return ComRef<IKestrixClip>::Adopt(clip);
}

// Member order matters: path is built from dir, and destruction in reverse lets go of the clip
// before its codec and its directory.
struct TestClip {
  TempDirectory dir;
  std::string path;
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip;
  explicit TestClip(const SyntheticClip& synthetic) : path(dir.File("clip.ktrx")) {
    synthetic.Write(path);
    clip = OpenTestClip(codec, path);
  }
  template <typename Interface>
  ComRef<Interface> As(REFIID iid) {
    // QueryInterface has already counted the reference it hands out, so it is adopted below
    // without another AddRef.
    Interface* out = nullptr;
    EXPECT_EQ(clip->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return ComRef<Interface>::Adopt(out);
  }
  Clip& Object() { return *static_cast<Clip*>(clip.Get()); }
};

// A VARIANT has no destructor, so the receiver has to clear the result.
inline VARIANT FloatArray(const std::vector<float>& values) {
  VARIANT v;
  SetVariantFloat32Array(&v, values.data(), values.size());
  return v;
}

}  // namespace kestrix::api::test

#include "api/frame.h"
#include "movie/frame_header.h"

namespace kestrix::api::test {

// What a read job does: the frame's sample into an 8-byte aligned buffer of
// the clip's largest frame size, its header validated, then a frame object.
inline ComRef<Frame> ReadTestFrame(Clip& clip, std::uint64_t index) {
  std::uint64_t capacity = 0;
  static_cast<IKestrixClipEx*>(&clip)->GetMaxBitStreamSizeBytes(&capacity);
  // aligned_alloc wants a size that is a multiple of the alignment: a capacity of 100 becomes 163
  // / 64 * 64 = 128, and 128 stays 128.
  void* buffer = std::aligned_alloc(64, (capacity + 63) / 64 * 64);
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  {
    Clip::ReaderAccess access = clip.GetMovieReader();
    access.reader.ReadFrame(index, &record, buffer, capacity, &size, nullptr, nullptr, kReadFrameValidateHeader);
  }
  ComRef<Frame> frame = Frame::Create(clip);
  // The result of ReadFrame is not looked at: size stays 0 if the read sets none, and the last
  // argument then says that no whole header is there.
  frame->Assign(index, record, buffer, static_cast<std::uint32_t>(size), true, size >= sizeof(FrameHeader));
  return frame;
}

// A frame's "exposure", set and read through its SetMetadata and GetMetadata
// (-100 when it has none), and the timecode it reports.
inline HRESULT SetFrameExposure(Clip& clip, std::uint64_t frame, float exposure) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr key("exposure");
  Variant value;
  SetVariantFloat32(&value.value, exposure);
  return object->SetMetadata(key.text, &value);
}

inline float FrameExposure(Clip& clip, std::uint64_t frame) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr key("exposure");
  Variant value;
  if (object->GetMetadata(key.text, &value) != S_OK || value.value.vt != VT_R4) return -100.0f;
  return value.value.fltVal;
}

inline std::string FrameTimecode(Clip& clip, std::uint64_t frame) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr timecode;
  if (object->GetTimecode(&timecode.text) != S_OK) return "<none>";
  return timecode.Utf8();
}

}  // namespace kestrix::api::test
