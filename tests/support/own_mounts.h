#pragma once
// A mount namespace of the calling process's own whose mounts reach no
// other process, for a test child that mounts what it needs.
namespace kestrix::test {

// False when the machine refuses it. Where the process may not make one
// alone it gets one inside a user namespace of its own, keeping its ids;
// `needsRealRoot` asks for none of that (a mount only root may make, such as
// the tracing file system, fails in there).
bool OwnMountNamespace(bool needsRealRoot = false);
// Makes every mount private to the namespace; false when refused.
bool MakeMountsPrivate();

}  // namespace kestrix::test
