// What every call into the module must leave as it found it, whichever check
// makes it: the floating-point control state (any C function owes its caller
// that), the record's host fields, input fields and the bytes after
// ResultHeight, and the info record. The first breach noted in a check fails
// that check, whatever else the check finds.
#ifndef QUORVIX_HOST_VALIDATE_WATCH_H
#define QUORVIX_HOST_VALIDATE_WATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "loaded_module.h"
#include "render_plugin.h"
#include "x87_probe.h"

namespace host::validate {

// Keeps `what` if it is the first breach since TakeBreach(); any thread.
void NoteBreach(const std::string& what);

// The first breach noted since the last call, or "", and forgets it.
std::string TakeBreach();

// Around one call: notes a breach when the call changed the floating-point
// control state, and puts the state back so that the checks go on sanely.
class FpuWatch {
 public:
  FpuWatch() : before_(ReadFpuControl()) {}
  // `call` names the call for the report: "frame 13x5, pitch 26 bytes, ...".
  void Check(const std::string& call) const;

 private:
  FpuControl before_;
};

// "the x87 control word was 0x037F before the call and 0x0C7F after
// (rounding, precision)", for each part of the state that changed; "" when
// none did.
std::string FpuChange(const FpuControl& before, const FpuControl& after);

// What RenderPluginGetInfo returned and the record's bytes up to the host's
// ModuleHandle, read through a watched call.
struct InfoRecord {
  RenderPluginInfo* at = nullptr;
  uint8_t bytes[offsetof(RenderPluginInfo, ModuleHandle)] = {};
};

InfoRecord ReadInfo(const EntryPoints& plugin);

// How `now` differs from `before`, read `when` ("at call 2"): another
// address, or the first byte that changed; "" when they are the same record
// with the same bytes.
std::string InfoChange(const InfoRecord& before, const InfoRecord& now, const char* when);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_WATCH_H
