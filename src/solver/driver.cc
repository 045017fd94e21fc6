// Solution driver: reading, setup, checks, results header, static solve.
#include "solver/driver.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "input/problem.h"
#include "results/output.h"
#include "setup/check.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/static_2d.h"

namespace {

// Make the run's records current and point them back to the run.
void MakeCurrent(Solution *s) {
  problem = s->problem;
  analysis = s->analysis;
  environment = s->environment;
  s->problem->solution = s;
  s->analysis->solution = s;
  s->environment->solution = s;
}

// Steps shared by a run and a check: read, derive, select nodes, check the
// model and the options, refuse what this build cannot do. Returns 0 when
// the run can start.
int Prepare(Solution *s) {
  if (!s->tmpdir.empty()) SetTempDir(s->tmpdir.c_str());
  MakeCurrent(s);
  s->userQuit = 0;

  if (ReadModelFile(s->in_name.c_str(), s->problem, s->analysis, s->environment, 0) != 0)
    return 1;
  FillInEnvironment(s->environment);
  FillInAnalysis(s->problem, s->analysis);
  FillInObjectProperties(s->problem, s->environment);

  if (s->bill_of_materials)
    return RunError("the layout summary and bill of materials are not available yet");

  if (s->problem->num_nodes <= 0 || s->problem->num_active <= 0)
    return RunError("the model has no active nodes: nothing to solve");

  SelectOutputNodes(s);

  int e = CheckTypeParameters() + CheckStaticParameters();
  if (!s->static_only) e += CheckDynamicParameters() + CheckEnvironmentParameters();
  e += CheckCurrentFile();
  e += CheckMaterialProperties(s->twoD) + CheckBuoyProperties() + CheckBranchTerminalProperties();
  if (e > 0) {
    error("%d errors found in problem description", e);
    return 1;
  }
  if (CheckOutputOptions(s)) return 1;

  // Refuse what is not built yet rather than pretend.
  const char *missing = nullptr;
  if (!s->twoD)
    missing = "the three-dimensional solution";
  else if (!s->static_only)
    missing = "the dynamic solution (use a static-only run)";
  else if (analysis->static_solution == Shooting || analysis->static_initial_guess == Shooting)
    missing = "the shooting method";
  else if (!s->static_file.empty() || !s->initial_file.empty())
    missing = "taking a static solution from a results file";
  else if (s->auto_static)
    missing = "the automatic static solution";
  else if (analysis->mesh_amplify != 0)
    missing = "automatic mesh refinement";
  else if (analysis->viva_iterations > 0)
    missing = "vibration drag";
  if (missing) return RunError("%s is not available yet", missing);
  return 0;
}

// The whole model file as text, for the results file; false when unreadable.
bool ReadModelText(const std::string &path, std::string *text) {
  std::ostringstream buffer;
  if (path == "-") return false;  // standard input was consumed by the reader
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

void SelectOutputNodes(Solution *s) {
  int n = s->problem->num_nodes;
  Array1<int> kept;
  for (int k : s->output_nodes) {
    if (k < 1 || k > n)
      error("listed node %d not defined in current problem", k);
    else
      kept.push_back(k);
  }
  s->output_nodes = kept;
  int bits = s->output_special;
  if (((bits & 1) && (bits & 2)) || (bits & 4)) {
    s->output_nodes.push_back(1);
    s->output_nodes.push_back(n);
  } else if (bits & 1) {
    s->output_nodes.push_back(1);
  } else if (bits & 2) {
    s->output_nodes.push_back(n);
  }
  if (bits & (8 | 4)) {
    for (int i = 1; i <= n; i++) {
      Node &node = s->problem->node[i];
      bool connector = (bits & 8) && node.segment && node.segment->connector &&
                       node.segment->last == &node;
      bool branch_end = (bits & 4) && node.position == BranchTerminal;
      if (connector || branch_end) s->output_nodes.push_back(i);
    }
  }
  s->num_output_nodes = static_cast<int>(s->output_nodes.size());
}

int CheckOutputOptions(Solution *s) {
  bool dynamic = !s->static_only;
  bool nodes = s->num_output_nodes > 0;
  double dt = s->analysis->dt;
  // |x - n dt| with n the whole number of steps in x, allowing for rounding.
  auto off_step = [dt](double x) {
    if (dt <= 0) return true;
    double n = std::trunc((x + 1e-6) / dt);
    return std::fabs(x - n * dt) > 1e-6;
  };
  int problems = 0;
  if (dynamic && !nodes && s->output_dt != 0)
    problems += RunError("you gave a sampling rate but no nodes (-nodes) to sample");
  else if (dynamic && !nodes && s->snapshot_dt == 0)
    problems += RunError("no nodes to sample or snapshot rate given");
  else if (dynamic && nodes && s->output_dt == 0)
    problems += RunError("you gave nodes to sample but no sampling rate (-sample)");
  if (dynamic && s->output_dt != 0 && off_step(s->output_dt))
    problems += RunError("sample rate must be an integer multiple of problem time step");
  if (dynamic && s->snapshot_dt != 0 && off_step(s->snapshot_dt))
    problems += RunError("snap_dt must be an integer multiple of problem time step");
  if (s->decimate < 1)
    problems += RunError("decimate must be an integer >= 1");
  else if (s->decimate > 1 && (s->problem->num_nodes - 1) % s->decimate != 0)
    problems += RunError("decimate must be specified to include nodes 1 and n");
  return problems;
}

int CheckModel(Solution *s) {
  if (Prepare(s)) return 1;
  DisplayMessage("%s: %d nodes, no errors found", s->in_name.c_str(), s->problem->num_nodes);
  return 0;
}

int SolutionDriver(Solution *s) {
  if (Prepare(s)) return 1;
  Problem *p = s->problem;

  std::fputs("initializing control\n", stderr);
  ControlDialogInitialize(s->analysis, s->controls, s->static_only ? 1 : 3);

  std::string text;
  bool have_text = ReadModelText(s->in_name, &text);
  gzFile out = gzopen(s->out_name.c_str(), "wb");
  if (!out) return RunError("could not open output file %s for writing", s->out_name.c_str());

  // Buoy-motion records belong to dynamic runs with LAMP forcing only.
  if (s->static_only || s->environment->forcing != LAMP) s->buoy_dt = 0;
  InitializeResultsFile(out, p->num_nodes, p->title.c_str(), s->output_map, s->decimate,
                        !s->static_only, s->buoy_dt != 0, s->twoD,
                        have_text ? text.c_str() : nullptr);

  // The static solver reports an equilibrium it could not reach ("never
  // converged on outer iterations", a buoy that cannot float at any draft)
  // as an error but still returns 0; such a shape is not a solution and
  // must never be written as one, so any error reported during the solve
  // fails it.
  // The same holds for a surface buoy found submerged at its largest draft
  // or out of the water at its smallest: the solver stops there as if done.
  unsigned errors_before = p->num_errors;
  GetError();
  int r = SolveStaticProblem2D(0, p->node, p->num_nodes, p->active, p->num_active, out,
                               s->output_map);
  int code = GetError();
  if (r == 0 && (p->num_errors > errors_before || code == ErrBuoySubmerged ||
                 code == ErrBuoyOutOfWater))
    r = 1;
  std::fputs("static solved\n", stderr);
  if (s->userQuit) {
    CloseResultsFile(out);
    error("solution stopped by the user");
    return 1;
  }
  if (r != 0) {
    error("could not get static solution");
    CloseResultsFile(out);
    return 1;
  }
  WriteStaticSolution(p->node, p->num_nodes, out, s->output_map, s->decimate, s->twoD);
  if (CloseResultsFile(out) != 0)
    return RunError("could not write the results file %s", s->out_name.c_str());
  DisplayMessage("Static solution complete");
  return 0;
}
