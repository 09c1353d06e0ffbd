// What a checking child puts around itself before it loads the module,
// besides being a process of its own: resource limits and, where the kernel
// allows it, a read-only file system and no network. None of it makes it
// safe to validate a module one does not trust: the module runs in the
// child, with the child's rights (docs/validator.md says what is left).
#ifndef QUORVIX_HOST_VALIDATE_PROTECTION_H
#define QUORVIX_HOST_VALIDATE_PROTECTION_H

#include <string>

namespace host::validate {

// Which protections were in force. Limits on processor time, file size (0:
// no file can be written to) and core files (none) always are.
struct Protection {
  bool addressSpace = false;       // a limit on the address space (not in sanitizer builds)
  bool processes = false;          // a limit on processes that binds (a user namespace, not root)
  const char* readOnly = nullptr;  // how the file system is read-only: "Landlock", "a mount namespace"
  const char* noNetwork = nullptr; // how there is no network: "a network namespace", "Landlock, TCP only"

  bool operator==(const Protection& o) const {
    return addressSpace == o.addressSpace && processes == o.processes && readOnly == o.readOnly &&
           noNetwork == o.noNetwork;
  }
};

// In a checking child, before the module is loaded: applies every
// protection this kernel allows and returns which are in force. `seconds`
// is the check's time, from which the processor-time limit follows.
Protection Protect(double seconds);

// What Protect() gives on this machine, found in a short-lived child.
Protection ProbeProtection(double seconds);

// The report header's line: "each check in a child process of its own ...".
std::string DescribeProtection(const Protection& p, double seconds);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_PROTECTION_H
