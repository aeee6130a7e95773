/*
 * Puts a FIFO, socket, folder or device where code expects a plain file, and checks that a call on
 * it comes back in time. The call runs on a second thread; if it is still blocked at the deadline,
 * a release step frees it so that the thread can be joined and the test can go on to report the
 * failure.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kestrix::test {

const char* SpecialFileName(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo: return "fifo";
    case SpecialFile::Socket: return "socket";
    case SpecialFile::Folder: return "folder";
    case SpecialFile::Device: return "device";
  }
  return "?";
}

void MakeSpecialFile(SpecialFile kind, const std::string& path) {
  switch (kind) {
    case SpecialFile::Fifo:
      if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
      return;
    case SpecialFile::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The copy below takes the terminating NUL along, so a path that exactly fills sun_path is
      // refused too.
      if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);  // the socket file stays, with nobody listening
      if (!bound) throw std::runtime_error("bind " + path);
      return;
    }
    case SpecialFile::Folder:
      std::filesystem::create_directory(path);
      return;
    case SpecialFile::Device:
      // A link to an existing device needs no special rights, whereas making a device node usually
      // does.
      std::filesystem::create_symlink("/dev/null", path);
      return;
  }
}

bool HoldsSpecialFile(SpecialFile kind, const std::string& path) {
  struct stat st {};
  // stat follows links, so the link to /dev/null shows up as a character device; lstat would see
  // only a link.
  if (::stat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case SpecialFile::Fifo: return S_ISFIFO(st.st_mode);
    case SpecialFile::Socket: return S_ISSOCK(st.st_mode);
    case SpecialFile::Folder: return S_ISDIR(st.st_mode);
    case SpecialFile::Device: return S_ISCHR(st.st_mode);
  }
  return false;
}

bool ReturnsWithin(double seconds, const std::function<void()>& call, const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    try {
      call();
    } catch (...) {
    }
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool returned = done.load();
  // Has to unblock the call, or the join below waits forever. The result was fixed before this, so
  // a call freed here still counts as late.
  if (!returned) release();
  runner.join();
  return returned;
}

bool ReturnsWithin(double seconds, const std::function<void()>& call, const std::vector<std::string>& fifos) {
  std::atomic<bool> done{false};
  return ReturnsWithin(
      seconds,
      [&] {
        struct Mark {
          std::atomic<bool>& done;
          // Runs when the call throws as well, so the release loop below always learns that the
          // call is over.
          ~Mark() { done.store(true); }
        } mark{done};
        call();
      },
      std::function<void()>([&] {
        // A blocked open of a FIFO returns once the other side is opened; a
        // blocked read or write once that side is closed again.
        while (!done.load()) {
          for (const std::string& fifo : fifos) {
            // The reading side is opened first: a non-blocking open for writing fails while a FIFO
            // has no reader.
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (writer >= 0) ::close(writer);
            if (reader >= 0) ::close(reader);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }));
}

}  // namespace kestrix::test
