// A plug-in with constants of its own: built with the address sanitizer,
// each has a poisoned redzone after it.
namespace {

const unsigned char kFirst[37] = {1, 2, 3};
const unsigned short kSecond[19] = {4, 5};
const char kThird[] = "a plug-in's constant text";

}  // namespace

extern "C" __attribute__((visibility("default"))) int PluginValue() {
  return kFirst[0] + kFirst[2] + kSecond[1] + static_cast<int>(sizeof kThird) - 16;
}
