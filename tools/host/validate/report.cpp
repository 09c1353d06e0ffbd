/*
 * Turns check rows into the report: an aligned line per row as it arrives, a count summary, or one
 * JSON object written by hand with its own string escaping. Both the summary and the JSON take
 * their numbers from Count, so both treat a crash as a failure.
 */
#include "report.h"

#include <stdio.h>

namespace host::validate {

namespace {

struct Counts {
  int passed = 0, failed = 0, crashed = 0, skipped = 0;
};

// A crash adds to both failed and crashed, so 7 passes and 1 crash give "1 failed (1 crashed)";
// skipped rows count in neither.
Counts Count(const std::vector<Row>& rows) {
  Counts c;
  for (const Row& row : rows) {
    const Status s = row.outcome.status;
    c.passed += s == Status::kPass;
    c.failed += s == Status::kFail || s == Status::kCrash;
    c.crashed += s == Status::kCrash;
    c.skipped += s == Status::kSkip;
  }
  return c;
}

const char* StatusWord(Status s) {
  switch (s) {
    case Status::kPass: return "PASS";
    case Status::kFail: return "FAIL";
    case Status::kSkip: return "SKIP";
    case Status::kCrash: return "CRASH";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

const char* JsonStatus(Status s) {
  switch (s) {
    case Status::kPass: return "pass";
    case Status::kFail: return "fail";
    case Status::kSkip: return "skip";
    case Status::kCrash: return "crash";
  }
  return "?";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      out += Format("\\u%04x", ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

}  // namespace

void PrintCheckList() {
  for (size_t i = 0; i < kCheckCount; ++i) printf("%-21s %s\n", kChecks[i].name, kChecks[i].description);
}

void PrintRow(const Row& row) {
  printf("%-5s %-21s %s\n", StatusWord(row.outcome.status), row.check->name,
         row.outcome.detail.c_str());
  fflush(stdout);
}

void PrintSummary(const std::vector<Row>& rows) {
  const Counts c = Count(rows);
  const std::string crashed = c.crashed != 0 ? Format(" (%d crashed)", c.crashed) : "";
  printf("%zu check%s: %d passed, %d failed%s, %d skipped\n", rows.size(), rows.size() == 1 ? "" : "s",
         c.passed, c.failed, crashed.c_str(), c.skipped);
}

void PrintJson(const std::string& plugin, bool rule, const std::string& protection,
               const std::vector<Row>& rows, bool onlyFailed) {
  printf("{\n  \"plugin\": %s,\n  \"rule\": %s,\n  \"protection\": %s,\n  \"checks\": [\n",
         JsonString(plugin).c_str(), rule ? "\"scale2x\"" : "null", JsonString(protection).c_str());
  bool first = true;
  for (const Row& row : rows) {
    // Skipped and crashed rows stay; only passes are dropped, and the counts below still come from
    // every row.
    if (onlyFailed && row.outcome.status == Status::kPass) continue;
    // The separator goes before each entry but the first, so the array never has a trailing comma.
    printf("%s    {\"name\": %s, \"status\": \"%s\", \"crashed\": %s, \"detail\": %s}",
           first ? "" : ",\n", JsonString(row.check->name).c_str(), JsonStatus(row.outcome.status),
           row.outcome.status == Status::kCrash ? "true" : "false",
           JsonString(row.outcome.detail).c_str());
    first = false;
  }
  const Counts c = Count(rows);
  printf("\n  ],\n  \"passed\": %d,\n  \"failed\": %d,\n  \"skipped\": %d\n}\n", c.passed, c.failed,
         c.skipped);
}

}  // namespace host::validate
