// Model loading: from a model file or an object database file to records.
//
// This module owns the process-wide pre-processor settings and the reading
// of files through the scanner and grammar (input/lexer.h). A model file is
// normally passed through the C pre-processor ("/usr/bin/cpp" unless
// SetupCpp names another), run as a child process without a shell: the
// file, opened here, is its standard input and its standard output is what
// the scanner reads, so a file name can never change the command that runs.
// The child's include path starts with the model file's own directory, so
// that «#include "x"» finds files next to the model (the working directory
// is still searched first, as for any input read on standard input). The
// standard input ("-") and database files go through the program alone,
// without the configured options. The pre-processor names its input
// "<stdin>" in its line markers; those names are rewritten to empty ones,
// which the scanner takes to mean the name reading started with, so
// messages name the model's path ("stdin" for "-"). A pre-processor that
// ends with a failure status (a missing include file, for instance) counts
// as an error of the load.
//
// Only regular files are read as models or databases: a path naming a
// directory, a FIFO or a device is refused at once (a FIFO is never opened
// in a way that could wait for a writer); the standard input ("-") is read
// whatever it is. Every message about a file that cannot be opened, a
// pre-processor that cannot be started or input that cannot be read ends
// with the reason, as the system words it.
//
// While a file is read, the Problem being filled is the message layer's
// problem: every error counts in its `num_errors` and carries "file:line: ".
// Summary lines ("%u errors found in input", "error in name resolution") are
// reported but not counted. Read functions return 0 on success, otherwise
// the number of errors (1 for a file that cannot be opened).
//
// Object database files live in $HOME/.varlo/.
#ifndef VARLO_INPUT_PROBLEM_H
#define VARLO_INPUT_PROBLEM_H

#include <string>

#include "model/problem.h"

// The four object database files.
enum DatabaseKind { MaterialDatabase, AnchorDatabase, ConnectorDatabase, BuoyDatabase };

// "$HOME/.varlo/<name>"; the password database's home directory stands in
// when HOME is unset or empty.
std::string UserFilePath(const std::string &name);
// Path of a database file: material.db, anchor.db, connect.db or buoy.db.
std::string DatabaseFilePath(DatabaseKind kind);

// Set the pre-processor program (null keeps the current one; with none at
// all nothing happens) and its options: -I for each include directory and
// -D for each definition, both null-terminated lists or null. A program
// that is not an executable file reports "program %s does not exist,
// pre-processing disabled" and files are then read directly. A program
// without a '/' is looked up in PATH. Returns 0.
int SetupCpp(const char *program, const char *const *includes, const char *const *defines);
// Read files directly from now on, without the pre-processor.
void DisableCpp();
// Whether files go through the pre-processor.
bool CppEnabled();
// The pre-processor command in printable form (empty when disabled).
std::string CppCommand();

// Read the model in `path` ("-": standard input; null: only initialise the
// records) into the three records. The Problem's four object trees are
// either null (created empty here) or trees the caller filled (trees left
// by an earlier read count as such, so objects read again are duplicates);
// everything else of it is reset, and an earlier layout is released. Null
// `analysis` or `environment` read into scratch records.
// With `raw` non-zero reading stops after the parse and returns 0. Otherwise
// parse errors give "%u %s found in input" and their count, then names are
// resolved (ResolveNames), the branch array and the node arrays are built
// (CreateNodeArray); a failure of either returns its number of errors.
unsigned ReadModelFile(const char *path, Problem *problem, Analysis *analysis,
                       Environment *environment, int raw);

// Read an object database file, adding its objects to the given trees (a
// null tree takes none of its kind: such objects are reported as previously
// defined and dropped). Other sections fill scratch records that are
// discarded. Returns 0 or the number of errors.
unsigned ReadDatabaseFile(const char *path, Tree *material_tree, Tree *buoy_tree,
                          Tree *connector_tree, Tree *anchor_tree);

// Replace the names a read layout holds by the objects of the Problem's
// trees, give segments a length and nodes from a rigid material, link
// segment neighbours; report each failure and, when there was one, "error
// in name resolution". Returns the number of failures.
unsigned ResolveNames(Problem *problem);

// The Problem's branches in ascending number (1-based), their number in
// `count`; empty when there are none.
Array1<Branch *> BuildBranchArray(Problem *problem, int *count);

#endif
