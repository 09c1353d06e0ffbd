/*
 * Lists the validator's checks in the order they are written. Each entry gives a name, a one-line
 * description, the function that runs it and the names of the checks it depends on. Only the first
 * two entries also carry a test on an outcome and a message, for what later checks need from them;
 * the rest leave both null.
 */
#include "checks.h"

namespace host::validate {

namespace {

// Reads only the loaded flag, not the status, so an outcome that failed can still pass this test.
bool Loaded(const Outcome& o) { return o.loaded; }
// A check can fail (a breach seen on one of its calls) and still have found
// the factor that the others need.
bool HasFactor(const Outcome& o) { return o.factor != 0; }

}  // namespace

// Every entry after the first names entry-points, and each one after scale-factor also names
// scale-factor.
const Check kChecks[] = {
    {"entry-points", "both entry points; RenderPluginGetInfo returns one record, same bytes, NUL in Name",
     CheckEntryPoints, {}, Loaded, "the module could not be loaded"},
    {"scale-factor", "the factor, from the result sizes reported for frames that fit", CheckScaleFactor,
     {"entry-points"}, HasFactor, "needs the scale factor, which scale-factor could not find"},
    {"refusal", "a target one column or one line short: nothing written, full size reported; one that fits exactly: drawn",
     CheckRefusal, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"writes", "nothing written outside the reported rectangle nor into the source; host's fields kept",
     CheckWrites, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"reads", "no read outside a source frame flush against inaccessible pages, also padded",
     CheckReads, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"fpu", "after a frame x87 arithmetic is right and (x86) the tag word is empty: MMX state emptied",
     CheckFpu, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"threads", "several threads at once on distinct records get the same bytes as one (RenderPluginGetInfo called among them)",
     CheckThreads, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"image", "deterministic, drawn whole, the same with colours relabelled; with --rule scale2x, equal to the Scale2x rule",
     CheckImage, {"entry-points", "scale-factor"}, nullptr, nullptr},
    {"endurance", "20,000 small frames in one process: the same image every time, nothing written outside it",
     CheckEndurance, {"entry-points", "scale-factor"}, nullptr, nullptr},
};

// Counted from the array itself, so it follows any entry added to the table above.
const size_t kCheckCount = sizeof(kChecks) / sizeof(kChecks[0]);

}  // namespace host::validate
