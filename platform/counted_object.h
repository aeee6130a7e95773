#pragma once
// Counts every object of the library that a host can keep (its COM objects
// and the texture helpers), from before the object's first member is built
// until after its last one is gone: as the first-declared base of the
// object's class, its destructor is the last part of the destruction. While
// one is counted the library is in use: DllCanUnloadNow answers S_FALSE, and
// the process's exit destroys no process-wide object.
//
//   class Frame final : CountedObject, public IKestrixFrame, ... {
namespace kestrix {

class CountedObject {
 protected:
  CountedObject() noexcept;
  // A copy is one more object.
  CountedObject(const CountedObject&) noexcept;
  CountedObject& operator=(const CountedObject&) noexcept { return *this; }
  ~CountedObject();
};

bool CountedObjectsAlive() noexcept;

}  // namespace kestrix
