// The type-library description the library carries against the compiled
// header and the published table of interfaces; the reader against damaged
// descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/type_library.h"

namespace kestrix::api {
namespace {

const TypeLibrary& Embedded() {
  static const TypeLibrary lib = [] {
    auto parsed = ParseTypeLibrary(typelib::kEmbeddedDescription, typelib::kEmbeddedDescriptionSize);
    if (!parsed) throw std::runtime_error("embedded description does not parse");
    return *parsed;
  }();
  return lib;
}

struct InterfaceRow {
  const char* name;
  const IID* iid;
  std::size_t methods;  // beyond IUnknown
  const char* help;
};

// Declaration order, slot counts and help strings as published.
const InterfaceRow kInterfaces[] = {
    {"IKestrix", &IID_IKestrix, 5, "A single codec instance"},
    {"IKestrixClip", &IID_IKestrixClip, 17, "Opened movie clip"},
    {"IKestrixMetadataIterator", &IID_IKestrixMetadataIterator, 3, "Iterating metadata"},
    {"IKestrixClipProcessingAttributes", &IID_IKestrixClipProcessingAttributes, 6, "Clip attributes used during processing"},
    {"IKestrixPost3DLUT", &IID_IKestrixPost3DLUT, 6, "3D LUT object"},
    {"IKestrixJob", &IID_IKestrixJob, 4, "Asynchronous job object"},
    {"IKestrixFrameProcessingAttributes", &IID_IKestrixFrameProcessingAttributes, 5, "Frame attributes used during processing"},
    {"IKestrixCallback", &IID_IKestrixCallback, 8, "Callback for IKestrix"},
    {"IKestrixFrame", &IID_IKestrixFrame, 12, "Frame of a clip"},
    {"IKestrixProcessedImage", &IID_IKestrixProcessedImage, 7, "Processed image ready to display"},
    {"IKestrixPipelineDevice", &IID_IKestrixPipelineDevice, 9, ""},
    {"IKestrixOpenGLInteropHelper", &IID_IKestrixOpenGLInteropHelper, 2, ""},
    {"IKestrixFactory", &IID_IKestrixFactory, 3, "Use this to create one or more Codec objects"},
    {"IKestrixPipelineIterator", &IID_IKestrixPipelineIterator, 4, "Use this to determine pipelines available for use on the system"},
    {"IKestrixPipelineDeviceIterator", &IID_IKestrixPipelineDeviceIterator, 4, "Use this to determine pipeline devices available for use on the system"},
    {"IKestrixDecoderServices", &IID_IKestrixDecoderServices, 0, ""},
    {"IKestrixClipProcessingAttributesInternal", &IID_IKestrixClipProcessingAttributesInternal, 0, ""},
    {"IKestrixFrameProcessingAttributesKtrxMetadata", &IID_IKestrixFrameProcessingAttributesKtrxMetadata, 0, ""},
    {"IKestrixToneCurve", &IID_IKestrixToneCurve, 2, "Functions which provide useful tone curve operations"},
    {"IKestrixConstants", &IID_IKestrixConstants, 5, "Constants which are used between IKestrixClipProcessingAttributes and IKestrixFrameProcessingAttributes are shared across clips"},
    {"IKestrixConfiguration", &IID_IKestrixConfiguration, 9, "Configuration for Codec Object. Configuration properties are read on first OpenClip()"},
    {"IKestrixConfigurationEx", &IID_IKestrixConfigurationEx, 4, "Extended Configuration for Codec Object"},
    {"IKestrixResourceManager", &IID_IKestrixResourceManager, 4, "Resource manager allows manual handling of CPU/GPU resource allocation"},
    {"IKestrixClipAudio", &IID_IKestrixClipAudio, 6, "Audio component for an opened movie clip"},
    {"IKestrixClipAccelerometerMotion", &IID_IKestrixClipAccelerometerMotion, 4, "Accelerometer motion for an opened movie clip"},
    {"IKestrixClipGyroscopeMotion", &IID_IKestrixClipGyroscopeMotion, 4, "Gyroscope motion for an opened movie clip"},
    {"IKestrixClipOrientationMotion", &IID_IKestrixClipOrientationMotion, 4, "Orientation motion for an opened movie clip"},
    {"IKestrixFrameEx", &IID_IKestrixFrameEx, 2, "provides extra information for use with IKestrixManualDecoder"},
    {"IKestrixManualDecoderFlow1", &IID_IKestrixManualDecoderFlow1, 7, "Allowing manual decoding/processing of buffers, Flow1 is a pure CPU solution"},
    {"IKestrixManualDecoderFlow2", &IID_IKestrixManualDecoderFlow2, 8, "Allowing manual decoding/processing of buffers, Flow2 is a hybrid CPU/GPU solution"},
    {"IKestrixClipEx", &IID_IKestrixClipEx, 4, "Extended use of IKestrixClip, to pass custom bitstream"},
    {"IKestrixClipResolutions", &IID_IKestrixClipResolutions, 4, "Supports querying of resolutions and/or scales for processed image results"},
    {"IKestrixFilteredMetadata", &IID_IKestrixFilteredMetadata, 3, ""},
    {"IKestrixDecodingDetails", &IID_IKestrixDecodingDetails, 2, ""},
};

TEST(TypeLibrary, LibraryAttributesAndClass) {
  const TypeLibrary& lib = Embedded();
  EXPECT_EQ(lib.name, "KestrixAPI");
  EXPECT_EQ(lib.help, "Halvane Codec API Library");
  EXPECT_EQ(lib.attributes.guid, LIBID_KestrixAPI);
  EXPECT_EQ(lib.attributes.majorVersion, 0);
  EXPECT_EQ(lib.attributes.minorVersion, 1);
  EXPECT_EQ(lib.attributes.lcid, 0x409u);
  EXPECT_EQ(lib.attributes.sysKind, typelib::kSysKindWin64);
  ASSERT_EQ(lib.classes.size(), 1u);
  EXPECT_EQ(lib.classes[0].name, "CKestrixFactory");
  EXPECT_EQ(lib.classes[0].clsid, CLSID_CKestrixFactory);
  EXPECT_EQ(lib.classes[0].help, "CKestrixFactory Class");
  EXPECT_EQ(lib.classes[0].defaultInterface, "IKestrixFactory");
}

TEST(TypeLibrary, InterfacesInOrderWithHeaderIdentifiers) {
  const TypeLibrary& lib = Embedded();
  ASSERT_EQ(lib.interfaces.size(), std::size(kInterfaces));
  for (std::size_t i = 0; i < lib.interfaces.size(); ++i) {
    const TypeLibraryInterface& itf = lib.interfaces[i];
    SCOPED_TRACE(kInterfaces[i].name);
    EXPECT_EQ(itf.name, kInterfaces[i].name);
    EXPECT_EQ(itf.iid, *kInterfaces[i].iid);
    EXPECT_EQ(itf.methods.size(), kInterfaces[i].methods);
    EXPECT_EQ(itf.help, kInterfaces[i].help);
    EXPECT_EQ(itf.base, "IUnknown");
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(itf.iid, lib.interfaces[j].iid);
    EXPECT_NE(itf.iid, LIBID_KestrixAPI);
    EXPECT_NE(itf.iid, CLSID_CKestrixFactory);
    for (const TypeLibraryMethod& m : itf.methods) {
      EXPECT_EQ(m.returnType, itf.name == "IKestrixCallback" ? "void" : "HRESULT") << m.name;
      for (const TypeLibraryParameter& p : m.parameters) {
        if (p.direction != typelib::Direction::In) {
          EXPECT_EQ(p.type.back(), '*') << m.name << " " << p.name;
        }
      }
    }
  }
}

TEST(TypeLibrary, EnumerationsMatchTheHeader) {
  const TypeLibrary& lib = Embedded();
  const char* names[] = {"_KestrixVariantType",          "_KestrixResourceType",     "_KestrixResourceFormat",
                         "_KestrixResourceUsage",        "_KestrixPipeline",         "_KestrixInstructionSet",
                         "_KestrixAudioFormat",          "_KestrixResolutionScale",  "_KestrixClipProcessingAttribute",
                         "_KestrixFrameProcessingAttribute", "_KestrixInterop",      "_KestrixMetadataIteratorFilter"};
  const std::size_t counts[] = {9, 6, 9, 4, 6, 4, 1, 8, 24, 5, 2, 2};
  ASSERT_EQ(lib.enumerations.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(lib.enumerations[i].name, names[i]);
    EXPECT_EQ(lib.enumerations[i].values.size(), counts[i]) << names[i];
  }
  struct Value {
    std::size_t enumeration, index;
    const char* name;
    std::uint32_t value;
  };
  const Value samples[] = {
      {0, 8, "kestrixVariantTypeSafeArray", kestrixVariantTypeSafeArray},
      {1, 0, "kestrixResourceTypeBufferCPU", kestrixResourceTypeBufferCPU},
      {2, 8, "kestrixResourceFormatBGRAF32", kestrixResourceFormatBGRAF32},
      {4, 2, "kestrixPipelineCPU", kestrixPipelineCPU},
      {5, 1, "kestrixInstructionSetAVX", kestrixInstructionSetAVX},
      {7, 7, "kestrixResolutionScaleEighthUpsideDown", kestrixResolutionScaleEighthUpsideDown},
      {8, 23, "kestrixClipProcessingAttributeGamutCompressionEnable", kestrixClipProcessingAttributeGamutCompressionEnable},
      {11, 1, "kestrixMetadataIteratorPublicAndPrivate", kestrixMetadataIteratorPublicAndPrivate},
  };
  for (const Value& v : samples) {
    const TypeLibraryEnumValue& got = lib.enumerations[v.enumeration].values[v.index];
    EXPECT_EQ(got.name, v.name);
    EXPECT_EQ(got.value, v.value) << v.name;
  }
  EXPECT_EQ(kestrixResourceTypeBufferCPU, 0x63707562u);
  EXPECT_EQ(kestrixInstructionSetAVX, 0x6176785Fu);
  EXPECT_EQ(kestrixVariantTypeSafeArray, 27u);
}

TEST(TypeLibrary, DamagedDescriptionsAreRefused) {
  const std::vector<std::uint8_t> good(typelib::kEmbeddedDescription,
                                       typelib::kEmbeddedDescription + typelib::kEmbeddedDescriptionSize);
  ASSERT_TRUE(ParseTypeLibrary(good.data(), good.size()));
  // Every cut is refused.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) EXPECT_FALSE(ParseTypeLibrary(good.data(), cut)) << cut;
  // A wrong magic, version or total size.
  for (std::size_t at : {0u, 4u, 8u}) {
    std::vector<std::uint8_t> bad = good;
    bad[at] ^= 0x40;
    EXPECT_FALSE(ParseTypeLibrary(bad.data(), bad.size())) << at;
  }
  // A huge count or text length anywhere never reads past the end.
  for (std::size_t at = 12; at + 4 <= good.size(); at += 11) {
    std::vector<std::uint8_t> bad = good;
    bad[at] = bad[at + 1] = bad[at + 2] = bad[at + 3] = 0xFF;
    ParseTypeLibrary(bad.data(), bad.size());
  }
  EXPECT_FALSE(ParseTypeLibrary(nullptr, 0));
}

}  // namespace
}  // namespace kestrix::api

#include <filesystem>
#include <fstream>

#include "api/type_library_registration.h"
#include "support/temp_directory.h"

namespace kestrix::api {
namespace {

TEST(TypeLibraryShim, LoadsFromAFileSectionAndRefusesOtherFiles) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  TypeLibrary lib;
  ASSERT_EQ(LoadTypeLibraryFromFile(self, &lib), S_OK);  // this program links the description too
  EXPECT_EQ(lib.attributes.guid, LIBID_KestrixAPI);

  test::TempDirectory dir;
  { std::ofstream(dir.File("text")) << "not an ELF file"; }
  EXPECT_EQ(LoadTypeLibraryFromFile(dir.File("text"), &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLibraryFromFile(dir.File("missing"), &lib), TYPE_E_CANTLOADLIBRARY);
  // The head of a real ELF file: its section table is cut off.
  {
    std::ifstream in(self, std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir.File("cut"), std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  EXPECT_EQ(LoadTypeLibraryFromFile(dir.File("cut"), &lib), TYPE_E_CANTLOADLIBRARY);
}

TEST(TypeLibraryShim, RegisterAndUnregister) {
  auto registry = platform::Registry::InMemory();
  const TypeLibrary& lib = Embedded();
  ASSERT_EQ(RegisterTypeLibrary(*registry, lib, "/opt/lib/libkestrix.so", nullptr), S_OK);
  const std::string key = "TypeLib\\" + GuidRegistryText(LIBID_KestrixAPI) + "\\0.1";
  std::string value;
  EXPECT_EQ(registry->GetValue(key, "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "Halvane Codec API Library");
  EXPECT_EQ(registry->GetValue(key + "\\409\\win64", "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "/opt/lib/libkestrix.so");
  EXPECT_EQ(registry->GetValue(key + "\\HELPDIR", "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "/opt/lib/");
  EXPECT_TRUE(registry->KeyExists(key + "\\FLAGS"));
  EXPECT_EQ(UnregisterTypeLibrary(*registry, lib.attributes), S_OK);
  EXPECT_TRUE(registry->KeysUnder("TypeLib\\").empty());
  EXPECT_EQ(UnregisterTypeLibrary(*registry, lib.attributes), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(GuidRegistryText(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace kestrix::api
