// One check in a child process of its own, which loads the module afresh:
// a module that crashes, hangs, ends the process or starts processes of its
// own is reported instead of taking the validator with it.
//
// The parent keeps the deadline and the verdict. The child's report comes
// through a pipe and counts only when it is sealed: once the child has
// written its one RESULT line, the parent sends it a value drawn at random
// for this check, which the child writes back and encodes in its exit
// status. Text that a module writes into the report, or a RESULT line and an
// exit of its own, do not make a verdict.
#ifndef QUORVIX_HOST_VALIDATE_CHECK_CHILD_H
#define QUORVIX_HOST_VALIDATE_CHECK_CHILD_H

#include <string>

#include "checks.h"
#include "outcome.h"
#include "protection.h"

namespace host::validate {

struct ChildOptions {
  double seconds = 60;    // the deadline
  Protection protection;  // what every child must have in force
};

// Makes this process the reaper of the processes that its checking
// children leave behind, so that they can be found and ended.
void AdoptLeftProcesses();

Outcome RunInChild(const std::string& path, const Check& check, const Context& ctx,
                   const ChildOptions& options);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_CHECK_CHILD_H
