// What a `scale` command line asks for, as a list of jobs (one input, one
// output each), checked before any work: output names that say their
// format, no output over its input or another output, folders searched
// with -r, and the folders to write into.
#ifndef QUORVIX_HOST_BATCH_PLAN_H
#define QUORVIX_HOST_BATCH_PLAN_H

#include <string>
#include <vector>

#include "image_format.h"

namespace host {

struct Job {
  std::string input;
  std::string output;
};

// The jobs of IN OUT, or of inputs (with `recursive`, folders of images)
// and an output folder; `compare` is the comparison picture's path, if
// any, and `convertTo` the format every output is made in (null: the
// input's). A mistake is said, and stops the planning.
bool PlanJobs(const std::vector<std::string>& files, const std::string& outputDir,
              const std::string& compare, bool recursive, const ImageFormat* convertTo,
              std::vector<Job>* jobs);

// Makes the output folder and, with -r, the folders of its mirrored tree,
// with their parents.
bool MakeOutputFolders(const std::vector<Job>& jobs, const std::string& outputDir,
                       std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_BATCH_PLAN_H
