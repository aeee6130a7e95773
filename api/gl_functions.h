#pragma once
// The OpenGL entry points the texture helper uses, in one table filled on
// first use from the system's GL library (libOpenGL.so.0, else libGL.so.1).
// Tests install a table of their own.
#include <cstdint>

namespace kestrix::api {

using GLenum = std::uint32_t;
using GLuint = std::uint32_t;
using GLint = std::int32_t;
using GLsizei = std::int32_t;

inline constexpr GLenum kGlNoError = 0;
inline constexpr GLenum kGlTexture2D = 0x0DE1;
inline constexpr GLenum kGlTextureBinding2D = 0x8069;
inline constexpr GLenum kGlTextureBaseLevel = 0x813C;
inline constexpr GLenum kGlTextureMaxLevel = 0x813D;
inline constexpr GLenum kGlTextureWrapS = 0x2802;
inline constexpr GLenum kGlTextureWrapT = 0x2803;
inline constexpr GLenum kGlTextureMinFilter = 0x2801;
inline constexpr GLenum kGlTextureMagFilter = 0x2800;
inline constexpr GLenum kGlClampToEdge = 0x812F;
inline constexpr GLenum kGlLinear = 0x2601;
inline constexpr GLenum kGlRgba8 = 0x8058;
inline constexpr GLenum kGlRgb = 0x1907;
inline constexpr GLenum kGlRgba = 0x1908;
inline constexpr GLenum kGlBgra = 0x80E1;
inline constexpr GLenum kGlUnsignedByte = 0x1401;
inline constexpr GLenum kGlUnsignedShort = 0x1403;
inline constexpr GLenum kGlFloat = 0x1406;
inline constexpr GLenum kGlUnpackSwapBytes = 0x0CF0;
inline constexpr GLenum kGlUnpackRowLength = 0x0CF2;
inline constexpr GLenum kGlUnpackSkipRows = 0x0CF3;
inline constexpr GLenum kGlUnpackSkipPixels = 0x0CF4;
inline constexpr GLenum kGlUnpackAlignment = 0x0CF5;
inline constexpr GLenum kGlPixelUnpackBuffer = 0x88EC;
inline constexpr GLenum kGlPixelUnpackBufferBinding = 0x88EF;

struct GlFunctions {
  void (*GenTextures)(GLsizei count, GLuint* textures);
  void (*BindTexture)(GLenum target, GLuint texture);
  void (*TexParameteri)(GLenum target, GLenum name, GLint value);
  void (*TexImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                     GLenum format, GLenum type, const void* pixels);
  void (*GetIntegerv)(GLenum name, GLint* values);
  GLenum (*GetError)();
  void (*DeleteTextures)(GLsizei count, const GLuint* textures);
  void (*PixelStorei)(GLenum name, GLint value);
  // Absent before OpenGL 1.5: then no unpack buffer can be bound either.
  void (*BindBuffer)(GLenum target, GLuint buffer);
};

// The table, loaded on first use; null when no GL library (or one of the
// required entry points) can be found.
const GlFunctions* GetGlFunctions();
// Replaces the table (null: load from the system again on next use).
void SetGlFunctionsForTesting(const GlFunctions* table);

}  // namespace kestrix::api
