// A plug-in with constants of its own: built with the address sanitizer,
// each has a poisoned redzone after it.
namespace {

__attribute__((used)) const unsigned char kFirst[37] = {1, 2, 3};
__attribute__((used)) const unsigned short kSecond[19] = {4, 5};
__attribute__((used)) const char kThird[] = "a plug-in's constant text";

// Read as the program runs, so that the constants stay in the plug-in.
template <typename T>
T At(const T* table, int index) {
  const T* volatile seen = table;
  return seen[index];
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PluginValue() {
  return At(kFirst, 0) + At(kFirst, 2) + At(kSecond, 1) + static_cast<int>(sizeof kThird) + At(kThird, 0) - 113;
}
