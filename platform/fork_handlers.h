#pragma once
// Calls run around every fork of the process: `prepare` in the forking
// thread before it, then `parent` in the parent and `child` in the child,
// which has that one thread alone. They stay registered until the library
// is unloaded.
namespace kestrix::platform {

// False when the calls cannot be registered.
bool CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

}  // namespace kestrix::platform
