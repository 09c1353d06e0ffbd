// What a check of `quorvix-host validate` comes to: its status and the line
// that says what was seen.
#ifndef QUORVIX_HOST_VALIDATE_OUTCOME_H
#define QUORVIX_HOST_VALIDATE_OUTCOME_H

#include <string>
#include <utility>

namespace host::validate {

// kCrash: the module ended the process that ran the check (a fatal signal,
// or an exit of its own) before the check came to a verdict.
enum class Status { kPass, kFail, kSkip, kCrash };

struct Outcome {
  Status status = Status::kFail;
  std::string detail;
  // What the check found out, for the checks that need it.
  bool loaded = true;  // false: the module could not be loaded at all
  int factor = 0;      // the scale factor, found by scale-factor
};

inline Outcome Pass(std::string detail) { return {Status::kPass, std::move(detail)}; }
inline Outcome Fail(std::string detail) { return {Status::kFail, std::move(detail)}; }

// printf into a string, for the reports.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_OUTCOME_H
