/*
 * Gives hosts a COM walk over metadata keys, one iterator for a clip and one for a single frame.
 * Create leaves the cursor on the first key that passes the filter, or at the end. GetKey and
 * GetData then read the current key, and Next moves on to the following one that passes. The clip
 * iterator takes the movie reader's access for creating, stepping and reading values, while the
 * frame iterator works without it. FindMetadataValue drives either one through the interface
 * alone.
 */
#include "api/metadata_iterators.h"

#include <new>
#include <string>

#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/com_guard.h"
#include "api/metadata_variant.h"
#include "movie/metadata_keys.h"

namespace kestrix::api {
namespace {

bool ClipKeyPasses(std::uint32_t filter, const KtrxMetadataIterator& cursor) {
  return KeyPassesFilter(filter, GetClipMetadataKeyInfoAt(cursor.Index()).isPrivate != 0);
}

template <typename Object>
HRESULT QueryIterator(Object* self, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixMetadataIterator) {
    self->AddRef();
    *object = static_cast<IKestrixMetadataIterator*>(self);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

bool KeyPassesFilter(std::uint32_t filter, bool isPrivate) noexcept {
  return filter == kestrixMetadataIteratorPublicAndPrivate || (filter == kestrixMetadataIteratorPublic && !isPrivate);
}

// ---- clip ----

ClipMetadataIterator::ClipMetadataIterator(Clip& clip, std::uint32_t filter) : clip_(clip), filter_(filter) {
  // clip_ is a plain reference, so this count is what keeps the clip alive for as long as a host
  // holds the iterator.
  clip_.AddRef();
}

ClipMetadataIterator::~ClipMetadataIterator() { clip_.Release(); }

ComRef<ClipMetadataIterator> ClipMetadataIterator::Create(Clip& clip, std::uint32_t filter) {
  auto* made = new ClipMetadataIterator(clip, filter);
  // Adopted before the reader is opened, so that an exception from the lines below releases the
  // half-made iterator and its hold on the clip.
  ComRef<ClipMetadataIterator> iterator = ComRef<ClipMetadataIterator>::Adopt(made);
  Clip::ReaderAccess access = clip.GetMovieReader();
  made->cursor_.emplace(access.reader.MetadataIterator());
  // Steps only when the first key is filtered out; advancing unconditionally would skip a first
  // key that passes.
  if (!made->cursor_->IsEnd() && !ClipKeyPasses(filter, *made->cursor_)) made->AdvanceToPassingKey();
  return iterator;
}

void ClipMetadataIterator::AdvanceToPassingKey() {
  do {
    cursor_->Next();
  } while (!cursor_->IsEnd() && !ClipKeyPasses(filter_, *cursor_));
}

HRESULT ClipMetadataIterator::QueryInterface(REFIID riid, void** object) { return QueryIterator(this, riid, object); }
ULONG ClipMetadataIterator::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
ULONG ClipMetadataIterator::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// S_FALSE marks the step that reaches the end, and E_FAIL any call after it. With keys A, private
// B and C under the public filter, the walk starts on A, then Next gives S_OK on C, S_FALSE, and
// E_FAIL.
HRESULT ClipMetadataIterator::Next() {
  return Guarded([&]() -> HRESULT {
    Clip::ReaderAccess access = clip_.GetMovieReader();
    if (cursor_->IsEnd()) return E_FAIL;
    AdvanceToPassingKey();
    return cursor_->IsEnd() ? S_FALSE : S_OK;
  });
}

HRESULT ClipMetadataIterator::GetKey(BSTR* key) {
  if (key == nullptr) return E_POINTER;
  if (cursor_->IsEnd()) return E_FAIL;
  Utf8ToBstr(key, cursor_->GetName());
  return S_OK;
}

HRESULT ClipMetadataIterator::GetData(VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (cursor_->IsEnd()) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    // The access object has to live until the conversion is done, because the value is read
    // through the cursor under it.
    Clip::ReaderAccess access = clip_.GetMovieReader();
    return MetadataValueToVariant(*cursor_, value);
  });
}

// ---- frame ----

FrameMetadataIterator::FrameMetadataIterator(const PerFrameMetadataRecord& record, std::uint32_t filter)
    : filter_(filter), cursor_(record) {}

ComRef<FrameMetadataIterator> FrameMetadataIterator::Create(const PerFrameMetadataRecord& record,
                                                            std::uint32_t filter) {
  ComRef<FrameMetadataIterator> iterator = ComRef<FrameMetadataIterator>::Adopt(new FrameMetadataIterator(record, filter));
  // Every per-frame key is public.
  if (!KeyPassesFilter(filter, false)) iterator->AdvanceToPassingKey();
  return iterator;
}

// The test does not depend on the key: a passing filter stops after one step, and a rejecting one
// runs to the end, which is how Create makes an iterator without keys.
void FrameMetadataIterator::AdvanceToPassingKey() {
  do {
    cursor_.Next();
  } while (!cursor_.IsEnd() && !KeyPassesFilter(filter_, false));
}

HRESULT FrameMetadataIterator::QueryInterface(REFIID riid, void** object) { return QueryIterator(this, riid, object); }
ULONG FrameMetadataIterator::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
ULONG FrameMetadataIterator::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT FrameMetadataIterator::Next() {
  if (cursor_.IsEnd()) return E_FAIL;
  AdvanceToPassingKey();
  return cursor_.IsEnd() ? S_FALSE : S_OK;
}

HRESULT FrameMetadataIterator::GetKey(BSTR* key) {
  if (key == nullptr) return E_POINTER;
  if (cursor_.IsEnd()) return E_FAIL;
  Utf8ToBstr(key, cursor_.GetName());
  return S_OK;
}

HRESULT FrameMetadataIterator::GetData(VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (cursor_.IsEnd()) return E_FAIL;
  return Guarded([&] { return MetadataValueToVariant(cursor_, value); });
}

// The search begins at the iterator's current key, not at the first, so earlier keys are not
// found. On a match the iterator stays on that key.
HRESULT FindMetadataValue(IKestrixMetadataIterator& it, BSTR key, VARIANT* value, HRESULT notFound) {
  std::string wanted;
  BstrToUtf8(key, wanted);
  BSTR name = nullptr;
  while (SUCCEEDED(it.GetKey(&name))) {
    std::string text;
    BstrToUtf8(name, text);
    SysFreeString(name);
    name = nullptr;
    if (text == wanted) return it.GetData(value);
    // S_FALSE is a success code, so the test is against S_OK: both the end of the keys and a
    // failure stop the search and give `notFound`.
    if (it.Next() != S_OK) break;
  }
  return notFound;
}

}  // namespace kestrix::api
