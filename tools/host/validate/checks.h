// The checks of `quorvix-host validate`, as a table that the runner, --list
// and the report read: each check's name, what it checks, the function that
// runs it, and the checks whose findings it needs.
#ifndef QUORVIX_HOST_VALIDATE_CHECKS_H
#define QUORVIX_HOST_VALIDATE_CHECKS_H

#include <stddef.h>

#include "loaded_module.h"
#include "outcome.h"

namespace host::validate {

// What a check is given: the loaded module's entry points and what the
// checks it needs found out.
struct Context {
  EntryPoints plugin;
  int factor = 0;     // the scale factor
  bool rule = false;  // --rule scale2x: compare images with the rule
};

struct Check {
  const char* name;
  const char* description;
  Outcome (*run)(const Context&);
  // The checks whose findings this one needs, earlier in the table. They
  // run first, also when they were not asked for; this one is skipped when
  // one of them did not find what it needs.
  const char* needs[2];
  // For a check that others need: whether its outcome holds what they
  // need (null: whether it passed), and if not, why they are skipped.
  bool (*found)(const Outcome&);
  const char* notFound;
};

// In the order they run.
extern const Check kChecks[];
extern const size_t kCheckCount;

// The checks, one file each under checks/.
Outcome CheckEntryPoints(const Context& ctx);
Outcome CheckScaleFactor(const Context& ctx);
Outcome CheckRefusal(const Context& ctx);
Outcome CheckWrites(const Context& ctx);
Outcome CheckReads(const Context& ctx);
Outcome CheckFpu(const Context& ctx);
Outcome CheckThreads(const Context& ctx);
Outcome CheckImage(const Context& ctx);
Outcome CheckEndurance(const Context& ctx);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_CHECKS_H
