// What surrounds the module's calls in a check so that a fault shows and is
// reported: buffers between inaccessible pages that a crash report names,
// what the check is doing at the time, and the fatal-signal handling of the
// child process that runs a check.
#ifndef QUORVIX_HOST_VALIDATE_HARNESS_H
#define QUORVIX_HOST_VALIDATE_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "guarded_memory.h"

namespace host::validate {

// What the check is doing, for a crash report: "frame 13x5, pitch 26 bytes,
// ...". Each thread keeps its own; a report gives the faulting thread's.
void SetActivity(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Region;

// `bytes` for the module between two inaccessible pages (flush against one,
// or `margin` bytes of filler away from each), which a crash report names
// when a fault address lies in or around it: "read just past the end of the
// source frame", "write into the source frame, which is read-only". The
// accessible bytes start out as filler (0x5A). Buffers are registered with
// the thread that makes them.
class NamedBuffer {
 public:
  NamedBuffer(size_t bytes, Flush flush, const char* name, size_t margin = 0);
  ~NamedBuffer();
  NamedBuffer(const NamedBuffer&) = delete;
  NamedBuffer& operator=(const NamedBuffer&) = delete;

  void MakeReadOnly();
  uint8_t* bytes() { return memory_.bytes(); }
  uint16_t* pixels() { return memory_.pixels(); }

 private:
  GuardedMemory memory_;
  Region* region_ = nullptr;
};

// How a checking child's report of a fatal signal starts; the rest of the
// line says where the fault was and what the check was doing.
constexpr char kSignalReport[] = "SIGNAL\t";

// In a checking child: when a fatal signal comes, writes its report line to
// `fd` and lets the signal end the process.
void ReportFatalSignals(int fd);

// "segmentation fault", "no answer in time", ...
std::string SignalName(int sig);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_HARNESS_H
