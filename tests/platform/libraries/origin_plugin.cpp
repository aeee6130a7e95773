// A plug-in that needs the library beside it, found through its RUNPATH ($ORIGIN).
extern "C" int BesideValue();

extern "C" __attribute__((visibility("default"))) int PluginValue() { return BesideValue() + 1; }
