/*
 * Replaces the OpenGL functions with in-memory ones, so that a test can see what was done to
 * textures and the pixel store. FakeGlScope makes its FakeGl the current one and installs the
 * function table, whose entries reach that object through Current(). Every entry except GetError
 * first goes through Call, which logs the name, counts it and may raise the injected error; the
 * entry then changes or reports the recorded state. A raised error waits until GetError reads it.
 */
#pragma once
// A recording OpenGL stand-in for the texture helper tests: texture names,
// the unpack state, pending errors and an error injected at any call.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/gl_functions.h"

namespace kestrix::api::test {

struct FakeGl {
  struct Upload {
    GLuint texture;
    GLsizei width, height;
    GLenum format, type;
    std::map<GLenum, GLint> unpack;  // the pixel store when the image was given
    GLint unpackBuffer;
    std::vector<std::uint8_t> firstBytes;
  };

  // The call (counted from 0) that raises GL_INVALID_OPERATION; -1 for none.
  int failAtCall = -1;
  int calls = 0;
  int pendingErrors = 0;       // errors the host left behind
  bool errorsForever = false;  // a lost context
  GLenum error = 0;
  GLuint nextName = 10;
  GLint bound = 0;
  GLint unpackBuffer = 0;
  std::map<GLenum, GLint> pixelStore = {{kGlUnpackRowLength, 0}, {kGlUnpackSkipRows, 0}, {kGlUnpackSkipPixels, 0},
                                        {kGlUnpackAlignment, 4}, {kGlUnpackSwapBytes, 0}};
  std::set<GLuint> live;
  std::vector<GLuint> deleted;
  std::vector<Upload> uploads;
  std::vector<std::string> log;

  // Null outside a FakeGlScope. The table entries are plain function pointers and cannot capture
  // anything, so this is their way to the state.
  static FakeGl*& Current() {
    static FakeGl* current = nullptr;
    return current;
  }
  void Call(const char* name) {
    log.push_back(name);
    // The count moves on at every call, hit or not: a failAtCall of 0 raises at the first call,
    // and -1 never matches.
    if (calls++ == failAtCall) error = 0x0502;
  }
  static GlFunctions Table() {
    GlFunctions table{};
    table.GenTextures = [](GLsizei n, GLuint* names) {
      FakeGl& gl = *Current();
      gl.Call("GenTextures");
      if (gl.error != 0) return;  // a failed call makes no names
      for (GLsizei i = 0; i < n; ++i) gl.live.insert(names[i] = gl.nextName++);
    };
    table.BindTexture = [](GLenum, GLuint texture) {
      FakeGl& gl = *Current();
      gl.Call("BindTexture");
      gl.bound = static_cast<GLint>(texture);
    };
    table.TexParameteri = [](GLenum, GLenum, GLint) { Current()->Call("TexParameteri"); };
    table.TexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type,
                          const void* pixels) {
      FakeGl& gl = *Current();
      gl.Call("TexImage2D");
      Upload upload{static_cast<GLuint>(gl.bound), w, h, format, type, gl.pixelStore, gl.unpackBuffer, {}};
      if (pixels != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        // Copies 32 bytes whatever the size says, as many as a 4 by 2 image of 4-byte pixels has,
        // so the given image must be at least that long. The pointer is read as an address even
        // while an unpack buffer is bound.
        upload.firstBytes.assign(bytes, bytes + 32);
      }
      gl.uploads.push_back(upload);
    };
    table.GetIntegerv = [](GLenum name, GLint* value) {
      FakeGl& gl = *Current();
      gl.Call("GetIntegerv");
      if (name == kGlTextureBinding2D) *value = gl.bound;
      else if (name == kGlPixelUnpackBufferBinding) *value = gl.unpackBuffer;
      else if (gl.pixelStore.count(name)) *value = gl.pixelStore[name];
    };
    table.GetError = []() -> GLenum {
      FakeGl& gl = *Current();
      // With errorsForever set, a loop that reads until 0 would never end. Otherwise the host's
      // errors come first: with 2 pending, the third read is the first to return the fake's own
      // error.
      if (gl.errorsForever) return 0x0507;
      if (gl.pendingErrors > 0) {
        --gl.pendingErrors;
        return 0x0500;
      }
      const GLenum e = gl.error;
      gl.error = 0;
      return e;
    };
    table.DeleteTextures = [](GLsizei n, const GLuint* names) {
      FakeGl& gl = *Current();
      gl.Call("DeleteTextures");
      for (GLsizei i = 0; i < n; ++i) {
        gl.live.erase(names[i]);
        gl.deleted.push_back(names[i]);
      }
    };
    table.PixelStorei = [](GLenum name, GLint value) {
      FakeGl& gl = *Current();
      gl.Call("PixelStorei");
      gl.pixelStore[name] = value;
    };
    table.BindBuffer = [](GLenum, GLuint buffer) {
      FakeGl& gl = *Current();
      gl.Call("BindBuffer");
      gl.unpackBuffer = static_cast<GLint>(buffer);
    };
    return table;
  }
};

// Installs a fake for the life of a test.
struct FakeGlScope {
  FakeGl gl;
  GlFunctions table = FakeGl::Table();
  FakeGlScope() {
    // Set before the table is installed, so that no entry runs with a null Current; the destructor
    // goes in reverse. It leaves null and not a former fake, so scopes must not be nested.
    FakeGl::Current() = &gl;
    SetGlFunctionsForTesting(&table);
  }
  ~FakeGlScope() {
    SetGlFunctionsForTesting(nullptr);
    FakeGl::Current() = nullptr;
  }
};

}  // namespace kestrix::api::test
