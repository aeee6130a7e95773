#pragma once
// The type-library functions self-registration uses: loading the
// description from a library file's own section, and recording it in (or
// removing it from) the registry as the platform's type-library
// registration does.
#include <string>

#include "api/type_library.h"
#include "include/kestrix_com.h"
#include "platform/registry.h"

namespace kestrix::api {

// TYPE_E_CANTLOADLIBRARY when the file cannot be read or has no
// description, TYPE_E_INVDATAREAD when the description is damaged.
HRESULT LoadTypeLibraryFromFile(const std::string& path, TypeLibrary* library);

// TypeLib\{LIBID}\<major>.<minor> = help string, ...\<lcid>\win64 = path,
// ...\FLAGS = "0", ...\HELPDIR = the help folder (the file's folder when none).
HRESULT RegisterTypeLibrary(platform::Registry& registry, const TypeLibrary& library, const std::string& path,
                            const std::string* helpFolder);
// Removes what RegisterTypeLibrary wrote; TYPE_E_REGISTRYACCESS when that
// version is not registered.
HRESULT UnregisterTypeLibrary(platform::Registry& registry, const TypeLibraryAttributes& attributes);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; empty when it cannot be formatted.
std::string GuidRegistryText(const GUID& guid);

}  // namespace kestrix::api
