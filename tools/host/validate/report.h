// The validator's report: a line per check as it comes and a summary, or
// one JSON object at the end.
#ifndef QUORVIX_HOST_VALIDATE_REPORT_H
#define QUORVIX_HOST_VALIDATE_REPORT_H

#include <string>
#include <vector>

#include "runner.h"

namespace host::validate {

// Every check with what it checks (--list).
void PrintCheckList();

// "PASS  entry-points          name ..." (status words PASS, FAIL, SKIP,
// CRASH).
void PrintRow(const Row& row);

// "8 checks: 7 passed, 1 failed (1 crashed), 0 skipped"; a crash counts as
// a failure.
void PrintSummary(const std::vector<Row>& rows);

// The whole report as one JSON object: the module, the rule and the
// protection the checks ran under; each row's name, status ("pass", "fail",
// "skip", "crash"), whether it crashed and its detail; then the counts, a
// crash counted as a failure. `onlyFailed` leaves out the rows that pass,
// but not their count.
void PrintJson(const std::string& plugin, bool rule, const std::string& protection,
               const std::vector<Row>& rows, bool onlyFailed);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_REPORT_H
