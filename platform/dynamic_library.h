#pragma once
// The library's own location and the loading of sibling libraries.
#include <string>

namespace kestrix::platform {

// Full path of the binary that contains this code (dladdr + realpath);
// empty when it cannot be found.
std::string ModulePath();
// The folder of ModulePath(), with a trailing '/'; empty when unknown.
std::string ModuleDirectory();
// Full path of the binary (library or program) that contains the address,
// resolved to an absolute path; empty for null or an address in no binary.
std::string ModulePathOf(const void* address);
// The file name of a shared library from its base name ("VektaneAVX" ->
// "VektaneAVX.so").
std::string SharedLibraryFileName(const std::string& baseName);

using LibraryHandle = void*;
// Loads a library; null when it cannot be loaded. A path with a folder in it
// loads only the regular file it names, under that name made absolute
// against the working folder; a bare name is found by the system's search.
// A name under which this process has a library loaded already answers
// that library.
LibraryHandle LoadLibrary(const std::string& path);
// Looks up an exported symbol; null when absent.
void* FindSymbol(LibraryHandle library, const char* name);
void FreeLibrary(LibraryHandle library);

}  // namespace kestrix::platform
