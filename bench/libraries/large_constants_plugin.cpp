// A plug-in with 100 MB of constants (tables, a model, a look-up cube), of
// which a load needs none.
extern "C" {
__attribute__((visibility("default"))) extern const unsigned char kx_large_constants[100 << 20];
const unsigned char kx_large_constants[100 << 20] = {1};
}

extern "C" __attribute__((visibility("default"))) int PluginValue() { return kx_large_constants[0]; }
