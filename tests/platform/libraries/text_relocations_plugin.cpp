// A plug-in whose code holds an absolute address that the loader writes in
// when it loads the plug-in (a text relocation), as code built without
// position independence does.
extern "C" {
__attribute__((visibility("hidden"))) int g_text_relocated_value = 42;
}

extern "C" __attribute__((visibility("default"))) int PluginValue();
asm(R"(
  .text
  .globl PluginValue
  .type PluginValue, @function
PluginValue:
  movabsq $g_text_relocated_value, %rax
  movl (%rax), %eax
  ret
  .size PluginValue, .-PluginValue
)");
