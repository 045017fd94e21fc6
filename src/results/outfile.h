// Safe replacement of a results file.
//
// A run never writes its results file in place: it writes a temporary file
// in the target's folder (so the final rename stays on one file system) and
// renames it over the target only once the file is complete and on disk. A
// run that fails discards the temporary file, so an earlier results file of
// the same name is left exactly as it was, and two runs writing the same
// target each produce a whole file (the last to finish wins) instead of a
// mixed stream.
//
// Every failure is reported through `RunError` (solver/error.h) with the
// system's reason and returns 1.
#ifndef VARLO_RESULTS_OUTFILE_H
#define VARLO_RESULTS_OUTFILE_H

#include <zlib.h>

#include <string>

// A results file being written.
struct ResultsOutput {
  gzFile fp = nullptr;  // the open stream ("wb"), null when not open
  std::string target;   // the name the finished file gets
  std::string temp;     // the temporary file being written, beside the target
};

// Open a new temporary file beside `target` for writing. 0, or 1 (reported:
// the folder cannot be written, the target exists and is not a regular file).
int OpenResultsOutput(ResultsOutput *o, const std::string &target);

// Close the stream, flush the file to disk and rename it over the target.
// 0, or 1 (reported; the temporary file is removed, the target untouched).
int CommitResultsOutput(ResultsOutput *o);

// Close the stream and remove the temporary file; the target is untouched.
// Safe to call on an output that is not open or already committed.
void DiscardResultsOutput(ResultsOutput *o);

#endif
