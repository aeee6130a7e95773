// A library that another finds beside itself.
extern "C" __attribute__((visibility("default"))) int BesideValue() { return 41; }
