#pragma once
// A type library read from its binary description (see type_library_format.h).
// Reading checks every length against the bytes it has: a truncated or
// hostile description is refused, never read past.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/type_library_format.h"
#include "include/kestrix_com.h"

namespace kestrix::api {

struct TypeLibraryParameter {
  typelib::Direction direction;
  std::string type;
  std::string name;
};

struct TypeLibraryMethod {
  std::string name;
  std::string returnType;
  std::vector<TypeLibraryParameter> parameters;
};

struct TypeLibraryInterface {
  std::string name;
  GUID iid;
  std::string help;
  std::string base;
  std::vector<TypeLibraryMethod> methods;
};

struct TypeLibraryEnumValue {
  std::string name;
  std::uint32_t value;
};

struct TypeLibraryEnumeration {
  std::string name;
  std::vector<TypeLibraryEnumValue> values;
};

struct TypeLibraryClass {
  std::string name;
  GUID clsid;
  std::string help;
  std::string defaultInterface;
};

// The attributes a registration needs, as the platform's TLIBATTR gives them.
struct TypeLibraryAttributes {
  GUID guid;
  std::uint32_t lcid;
  std::uint32_t sysKind;
  std::uint16_t majorVersion;
  std::uint16_t minorVersion;
};

struct TypeLibrary {
  std::string name;
  std::string help;
  TypeLibraryAttributes attributes;
  std::vector<TypeLibraryEnumeration> enumerations;
  std::vector<TypeLibraryInterface> interfaces;
  std::vector<TypeLibraryClass> classes;
};

// Null when the bytes are not a complete, well-formed description.
std::optional<TypeLibrary> ParseTypeLibrary(const std::uint8_t* bytes, std::size_t size);

}  // namespace kestrix::api
