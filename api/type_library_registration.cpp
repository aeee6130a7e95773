#include "api/type_library_registration.h"

#include <cstdio>

#include "api/utf_conversion.h"
#include "platform/elf_file.h"

namespace kestrix::api {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

const char* SysKindName(std::uint32_t sysKind) {
  switch (sysKind) {
    case 0: return "win16";
    case 1: return "win32";
    case 2: return "mac";
    default: return "win64";
  }
}

std::string VersionKey(const TypeLibraryAttributes& a) {
  return "TypeLib\\" + GuidRegistryText(a.guid) + "\\" + Hex(a.majorVersion) + "." + Hex(a.minorVersion);
}

}  // namespace

std::string GuidRegistryText(const GUID& guid) {
  OLECHAR text[39];
  if (StringFromGUID2(guid, text, 39) != 39) return {};
  return Utf16ToUtf8(std::u16string_view(text, 38));
}

HRESULT LoadTypeLibraryFromFile(const std::string& path, TypeLibrary* library) {
  if (!library) return E_INVALIDARG;
  const auto section = platform::ReadElfSection(path, typelib::kSectionName);
  if (!section) return TYPE_E_CANTLOADLIBRARY;
  auto parsed = ParseTypeLibrary(section->data(), section->size());
  if (!parsed) return TYPE_E_INVDATAREAD;
  *library = std::move(*parsed);
  return S_OK;
}

HRESULT RegisterTypeLibrary(platform::Registry& registry, const TypeLibrary& library, const std::string& path,
                            const std::string* helpFolder) {
  const TypeLibraryAttributes& a = library.attributes;
  const std::string version = VersionKey(a);
  const std::string help = helpFolder ? *helpFolder : path.substr(0, path.find_last_of('/') + 1);
  const struct {
    std::string key, name, data;
  } writes[] = {
      {version, "", library.help},
      {version + "\\" + Hex(a.lcid) + "\\" + SysKindName(a.sysKind), "", path},
      {version + "\\FLAGS", "", "0"},
      {version + "\\HELPDIR", "", help},
  };
  for (const auto& w : writes) {
    const std::uint32_t code = registry.SetValue(w.key, w.name, w.data);
    if (code != ERROR_SUCCESS) return HRESULT_FROM_WIN32(code);
  }
  return S_OK;
}

HRESULT UnregisterTypeLibrary(platform::Registry& registry, const TypeLibraryAttributes& attributes) {
  const std::string version = VersionKey(attributes);
  if (!registry.KeyExists(version)) return TYPE_E_REGISTRYACCESS;
  const std::string locale = version + "\\" + Hex(attributes.lcid);
  for (const std::string& key : {locale + "\\" + SysKindName(attributes.sysKind), locale, version + "\\FLAGS",
                                 version + "\\HELPDIR"})
    registry.DeleteKey(key);
  if (registry.DeleteKey(version) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  // The library's key goes when no other version is left under it.
  registry.DeleteKey("TypeLib\\" + GuidRegistryText(attributes.guid));
  return S_OK;
}

}  // namespace kestrix::api
