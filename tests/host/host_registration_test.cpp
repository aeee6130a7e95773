// Self-registration as a host sees it: register, create the factory through
// the registered in-process server path as COM would, unregister.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host_test_support.h"
#include "support/command_run.h"

namespace kestrix::host {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string GuidText(const GUID& g) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The registry file keeps a key as ["A\\B"] and its values as "name"="data".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value's data as written in the file (no escapes in what is looked up
// here); empty when the key or the value is absent.
std::string ValueIn(const std::string& file, const std::string& key, const std::string& name) {
  const std::string header = "[" + Quoted(key) + "]\n";
  size_t at = file.find(header);
  if (at == std::string::npos) return {};
  at += header.size();
  const size_t end = file.find("\n[", at);
  const std::string block = file.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
  const std::string prefix = Quoted(name) + "=\"";
  const size_t v = block.find(prefix);
  if (v == std::string::npos) return {};
  const size_t begin = v + prefix.size();
  return block.substr(begin, block.find("\"\n", begin) - begin);
}

void RegisterCreateThroughTheRegisteredPathUnregister() {
  TempFolder folder;
  const std::string registry = folder.path() + "registry";
  ::setenv("KESTRIX_REGISTRY", registry.c_str(), 1);
  const std::string clsidKey = "CLSID\\" + GuidText(CLSID_CKestrixFactory);
  const std::string typeLibKey = "TypeLib\\" + GuidText(LIBID_KestrixAPI);
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.ok());
    ASSERT_EQ(library.entries().registerServer(), S_OK);
  }
  const std::string text = ReadText(registry);
  EXPECT_EQ(ValueIn(text, clsidKey, ""), "Codec API, Corwyn");
  EXPECT_EQ(ValueIn(text, clsidKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ValueIn(text, typeLibKey + "\\0.1", ""), "Halvane Codec API Library");
  EXPECT_EQ(ValueIn(text, typeLibKey + "\\0.1\\FLAGS", ""), "0");
  const std::string server = ValueIn(text, clsidKey + "\\InprocServer32", "");
  EXPECT_EQ(ValueIn(text, typeLibKey + "\\0.1\\409\\win64", ""), server);
  ASSERT_FALSE(server.empty());

  {
    // As COM would: load the registered file, ask it for the class object.
    LoadedLibrary library(server);
    ASSERT_TRUE(library.ok());
    const Entries e = library.entries();
    IClassFactory* classFactory = nullptr;
    ASSERT_EQ(e.getClassObject(CLSID_CKestrixFactory, IID_IClassFactory, reinterpret_cast<void**>(&classFactory)), S_OK);
    IKestrixFactory* factory = nullptr;
    ASSERT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, reinterpret_cast<void**>(&factory)), S_OK);
    classFactory->Release();
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(e.unregisterServer(), S_OK);
    EXPECT_EQ(e.unregisterServer(), TYPE_E_REGISTRYACCESS);  // nothing left to remove
  }
  const std::string after = ReadText(registry);
  EXPECT_EQ(after.find(GuidText(CLSID_CKestrixFactory)), std::string::npos) << after;
  EXPECT_EQ(after.find(GuidText(LIBID_KestrixAPI)), std::string::npos) << after;
  ::unsetenv("KESTRIX_REGISTRY");
}

TEST(HostRegistration, RegisterCreateThroughTheRegisteredPathUnregister) {
  RegisterCreateThroughTheRegisteredPathUnregister();
}

// The host of the test below: its flock is the preloaded one.
TEST(HostRegistration, DISABLED_RegisterCreateUnregisterWhereLocksNeedAFileOpenForWriting) {
  TempFolder folder;
  const std::string probe = folder.path() + "probe";
  { std::ofstream(probe) << ""; }
  const int readOnly = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  errno = 0;
  const int locked = ::flock(readOnly, LOCK_EX | LOCK_NB);
  const int error = errno;
  ::close(readOnly);
  ASSERT_EQ(locked, -1) << "flock is not the preloaded one";
  ASSERT_EQ(error, EBADF);
  RegisterCreateThroughTheRegisteredPathUnregister();
}

// A host whose registry sits on an NFS or SMB share, whose clients lock a
// file exclusively only through a descriptor open for writing, registers,
// creates and unregisters as on a local disk.
TEST(HostRegistration, RegisterCreateUnregisterWhereLocksNeedAFileOpenForWriting) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const test::CommandRun run = test::RunCommand(
      "LD_PRELOAD=" + test::Quoted(KX_FLOCK_NEEDS_WRITING) +
      " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" timeout -k 5 60 " + test::Quoted(self) +
      " --gtest_also_run_disabled_tests"
      " --gtest_filter=HostRegistration.DISABLED_RegisterCreateUnregisterWhereLocksNeedAFileOpenForWriting");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

TEST(HostRegistration, AnUnparsableRegistryFileIsKept) {
  TempFolder folder;
  const std::string registry = folder.path() + "registry";
  { std::ofstream(registry) << "garbage\n"; }
  ::setenv("KESTRIX_REGISTRY", registry.c_str(), 1);
  LoadedLibrary library;
  EXPECT_EQ(library.entries().registerServer(), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(ReadText(registry), "garbage\n");
  ::unsetenv("KESTRIX_REGISTRY");
}

}  // namespace
}  // namespace kestrix::host
