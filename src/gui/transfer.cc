// Model transfer: page to model text, model or results file to page.
#include "gui/transfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "gui/analysis.h"
#include "gui/control.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/objects.h"
#include "gui/shell.h"
#include "gui/util.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"

namespace {

// The panels' text as WriteAnalysis and WriteEnvironment write it.
std::string PanelText() {
  // WriteAnalysis and WriteEnvironment print to a FILE, so a memory stream collects what they
  // write. The callers hand the string to ParseSections and pick sections out of it by name.
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&buffer, &size);
  if (!file) return "";
  WriteAnalysis(file);
  std::fprintf(file, "\n");
  WriteEnvironment(file);
  // Closing comes before the copy because it flushes the stream and brings `buffer` and `size` up
  // to date. The buffer is then ours to release with free.
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}


// The attempt that the sink functions below work on, set by BeginAttempt and cleared by
// EndAttempt. It is borrowed from the caller, whose Attempt must outlive the time between the two
// calls.
Attempt *g_attempt = nullptr;

// A message with the temporary file's place replaced by the page's field.
std::string Translate(const std::string &text) {
  // An empty temp_path must leave here: the replacing loop at the end would find an empty string
  // at position 0 forever. This is the case when a plain model file is opened, whose messages
  // already name the right file.
  if (!g_attempt || g_attempt->temp_path.empty()) return text;
  const std::string &path = g_attempt->temp_path;
  // The parser's form is path, colon, line, colon, text. For "/tmp/ovloAb12Cd:14: bad value", `at`
  // is the index of the 1, `end` stops at the second colon, `line` becomes 14 and `rest` becomes
  // "bad value".
  if (text.compare(0, path.size() + 1, path + ":") == 0) {
    size_t at = path.size() + 1;
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // Without at least one digit and a closing colon this is no line reference, and the message
    // falls through to the plain replacement of the path below.
    if (end > at && end < text.size() && text[end] == ':') {
      size_t line = std::strtoul(text.c_str() + at, nullptr, 10);
      std::string rest = text.substr(end + 1);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      const std::vector<std::string> *where = g_attempt->where;
      if (where && line >= 1 && line <= where->size() && !(*where)[line - 1].empty()) {
        // The parser meets a value's mistake at the next token, often on
        // the next line: name the field before as well.
        const std::string &here = (*where)[line - 1];
        if (rest.find("syntax error") != std::string::npos && line >= 2 &&
            !(*where)[line - 2].empty() && (*where)[line - 2] != here)
          return (*where)[line - 2] + " (or " + here + "): " + rest;
        return here + ": " + rest;
      }
      return g_attempt->temp_name + ", line " + std::to_string(line) + ": " + rest;
    }
  }
  std::string out = text;
  // The search starts from the beginning after each replacement, so temp_name must not itself
  // contain temp_path, or the loop would not end.
  for (size_t k; (k = out.find(path)) != std::string::npos;)
    out.replace(k, path.size(), g_attempt->temp_name);
  return out;
}

// Message sink of an attempt: messages and progress in the status bar,
// errors gathered, the window kept alive between iterations.
void AttemptMessage(const char *text, void *) { SetStatus(Translate(text).c_str()); }
// Errors are stored already translated, so EndAttempt can print them after g_attempt is cleared.
// The optional echo shows the same words at once, which SolvePage uses for the control window.
void AttemptError(const char *text, void *ctl) {
  if (!g_attempt) return;
  std::string said = Translate(text);
  g_attempt->errors.push_back(said);
  if (g_attempt->echo) g_attempt->echo(said.c_str(), ctl);
}
void AttemptBaseMessage(const char *text, void *ctl) {
  if (g_attempt && g_attempt->base.message) g_attempt->base.message(Translate(text).c_str(), ctl);
}
void AttemptInfo(double x, int it, double err, void *) {
  char text[128];
  g_snprintf(text, sizeof text, "solving: %g  iteration %d  error %g", x, it, err);
  SetStatus(text);
}
// Running events here lets other handlers run in the middle of a solve, among them the one that
// closes the main window. That is why `toplevel` is looked at again after the loop, and why the
// run is stopped through a flag and not torn down here.
void AttemptEvents(void *) {
  while (gtk_events_pending()) gtk_main_iteration();
  // The window was closed meanwhile: stop the run.
  if (!toplevel && problem && problem->solution) problem->solution->userQuit = 1;
}

}  // namespace

// Route messages to `attempt` until EndAttempt.
void BeginAttempt(Attempt *attempt) {
  // The caller's sink has to be read before ours replaces it, since EndAttempt puts this one back.
  // g_attempt is set before the new sink goes in, so the first message already finds its attempt.
  attempt->saved = GetMessageSink();
  g_attempt = attempt;
  MessageSink sink = DesktopSink();
  // Whether base.message is set tells the two cases apart: SolvePage fills `base` for a solution,
  // while a summary export or opening a file leaves it empty and reports through the status bar.
  if (attempt->base.message) {
    // A control window shows the run: its sink, with the errors gathered
    // (and echoed in the window) and places translated.
    sink = attempt->base;
    sink.message = AttemptBaseMessage;
  } else {
    sink.message = AttemptMessage;
    sink.info = AttemptInfo;
    sink.process_events = AttemptEvents;
  }
  // Both cases end up with the same error function, so errors are gathered whichever sink carries
  // the other messages.
  sink.error = AttemptError;
  SetMessageSink(&sink);
}

// Put the caller's sink back and show the attempt's errors, all in one
// message box headed by `heading`; with no heading they go on to the
// caller's sink (already counted, so shown without counting again), for a
// caller that gathers them into a report of its own.
void EndAttempt(Attempt *attempt, const std::string &heading) {
  // Cleared before the old sink returns and before the box opens, because the box may let other
  // messages through; from here on they go out untranslated to the caller's sink.
  g_attempt = nullptr;
  SetMessageSink(&attempt->saved);
  // An attempt without errors ends silently, even with a heading. SolvePage relies on this: it
  // clears `errors` after a user's stop so that no box appears.
  if (attempt->errors.empty()) return;
  if (heading.empty()) {
    for (const std::string &e : attempt->errors) ControlError(e.c_str(), nullptr);
    return;
  }
  std::string text = heading;
  for (const std::string &e : attempt->errors) text += "\n" + e;
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
}

// Create an empty temporary file from `base` ("ovloXXXXXX") in the
// temporary folder; its path, or "" on failure.
std::string TempFile(const char *base) {
  std::string path = std::string(g_get_tmp_dir()) + "/" + base;
  // mkstemp overwrites the six X's in place, so it needs a writable copy with its own terminating
  // null. `base` must end in "XXXXXX".
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  // Just the descriptor is closed. The empty file stays and reserves the name; the caller fills it
  // by path and has to unlink it.
  close(fd);
  return name.data();
}


namespace {

// Indexed by the Sheet constants, so the order here must follow theirs. PageModelText builds field
// names such as "buoy float" from it.
const char *const kKindNames[] = {"material", "buoy", "connector", "anchor"};

// A wave key whose value holds what the environment panel cannot show
// (several components, or a phase).
bool RichWaves(const std::string &value) {
  // Each component opens with a parenthesis, so two of them are already more than the panel holds.
  // For a single one the number after the last comma decides: "(1.5, 8, 0)" gives 0 and is plain,
  // "(1.5, 8, 0.5)" is rich. strtod stops at the closing parenthesis.
  int n = 0;
  for (char c : value) n += c == '(';
  if (n > 1) return true;
  std::vector<std::pair<double, double>> pairs;
  size_t last = value.rfind(',');
  return last != std::string::npos && std::strtod(value.c_str() + last + 1, nullptr) != 0;
}

// Whether a row's carried node distribution is more than an even spread.
bool RichDistribution(const std::string &value) {
  // One pair whose second number is 1 is an even spread: "(50, 1.0)" is plain, while "(50, 0.5)"
  // and "(20, 1.0)(30, 1.0)" are rich. A value without a comma is plain too.
  int n = 0;
  for (char c : value) n += c == '(';
  if (n > 1) return true;
  size_t comma = value.find(',');
  return comma != std::string::npos && std::strtod(value.c_str() + comma + 1, nullptr) != 1.0;
}

}  // namespace

// The whole page as model text, with the field of every line.
PageText PageModelText(int *total_nodes) {
  PageText out;
  // Object names by sheet kind, collected while the layout is written. The object sections come
  // after the layout for this reason: they define what the layout has named.
  std::vector<std::string> used[4];
  std::vector<TextSection> panel = ParseSections(PanelText());
  struct {
    const char *heading, *name, *field;
    const KeyList &carried, &baseline;
  } const sections[] = {
      {"Problem description\n", "problem description", "Model parameters, ", opened_model.problem,
       opened_model.base_problem},
      {"\nAnalysis parameters\n", "analysis parameters", "Model parameters, ", opened_model.analysis,
       opened_model.base_analysis},
      {"\nEnvironment\n", "environment", "Environment, ", opened_model.environment,
       opened_model.base_environment}};
  for (const auto &sec : sections) {
    out.Add("", sec.heading);
    // The three lists are the keys the model file had, the panel's keys as they stood right after
    // opening, and the panel's keys now. LeftOutParts merges the environment in the same way and
    // must stay in step with this.
    KeyList keys = MergeKeys(sec.carried, sec.baseline, SectionKeys(panel, sec.name));
    for (const KeyValue &kv : keys)
      out.Add(sec.field + kv.key, "    " + kv.key + " = " + kv.value + "\n");
  }
  out.Add("", "\nLayout\n");
  auto terminal = [&](TerminalPanel *panel) {
    KeyList keys = TerminalBlockKeys(panel);
    std::string t = "terminal " + std::to_string(panel->number);
    // A terminal with neither an anchor nor a buoy is left out as a whole, even if other entries
    // of its panel hold values.
    if (!FindKey(keys, "anchor") && !FindKey(keys, "buoy")) return;
    // The braces are filed under the terminal's name, so a parser message about one of them still
    // leads to the right panel.
    out.Add(t, "    terminal = {\n");
    for (const KeyValue &kv : keys) {
      out.Add(TerminalField(panel->number, kv.key), "        " + kv.key + " = " + kv.value + "\n");
      if (kv.key == "anchor") Collect(&used[SheetAnchors], Unquote(kv.value));
      if (kv.key == "buoy") Collect(&used[SheetBuoys], Unquote(kv.value));
    }
    out.Add(t, "    }\n");
  };
  terminal(&terminal_1);
  int total = 0;
  // Rows run opposite to the model's segments: OpenVarloFile puts the last segment in row 1. Going
  // from the highest row down restores the model's order, between terminal 1 and terminal 2.
  for (int r = static_cast<int>(segmentList.size()); r >= 1; --r) {
    SegmentRow *row = segmentList[r - 1];
    if (BlankRow(row)) continue;
    KeyList keys = RowBlockKeys(row);
    std::string row_name = "row " + std::to_string(r);
    out.Add(row_name, "    segment = {\n");
    std::string clause;
    for (const KeyValue &kv : keys) {
      // The connector belongs after the segment's closing brace, so it is held back until the
      // block is finished.
      if (kv.key == "connector") {
        clause = kv.value;
        continue;
      }
      out.Add(RowField(r, kv.key), "        " + kv.key + " = " + kv.value + "\n");
      if (kv.key == "material") Collect(&used[SheetMaterials], Unquote(kv.value));
    }
    out.Add(row_name, "    }\n");
    if (!clause.empty()) {
      out.Add(RowField(r, "connector"), "    connector = " + clause + "\n");
      // "pinned" stands in place of a connector's name and has no entry in the Connectors section.
      if (clause != "pinned") Collect(&used[SheetConnectors], Unquote(clause));
    }
    for (const auto &a : DecodeSegmentBox(r, 1).attachments)
      Collect(&used[SheetConnectors], a.first);
    if (const std::string *attachments = FindKey(keys, "attachments")) {
      // Attachments kept from the model name their connectors as it did.
      std::string text = *attachments;
      // Names stand between the last ")" and the next " : ". In "float : (3, 5) clamp : (7)" the
      // first match has no ")" before it and gives "float"; the second starts after "5)" and gives
      // "clamp" once the leading blank is dropped.
      for (size_t at = 0; (at = text.find(" : ", at)) != std::string::npos; at += 3) {
        size_t start = text.rfind(')', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::string name = text.substr(start, at - start);
        size_t a = name.find_first_not_of(' ');
        if (a != std::string::npos) Collect(&used[SheetConnectors], Unquote(name.substr(a)));
      }
    }
    // Branches have no widgets of their own here, so their text is passed through as it was read.
    // The objects they name must be collected as well, or the text would refer to names without a
    // definition.
    if (!row->extra.branches.empty()) {
      out.Add(row_name + " (kept from the opened model), branch", row->extra.branches);
      for (int k = 0; k < 4; ++k)
        for (const std::string &n : row->extra.objects[k]) Collect(&used[k], n);
    }
    // Adds up the node counts of the rows that are not blank. SolvePage hands the sum to
    // FillSolutionControl.
    total += gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
  }
  terminal(&terminal_2);
  out.Add("", "\n");
  struct {
    int kind;
    const char *heading;
  } const kinds[] = {{SheetBuoys, "Buoys\n"},
                     {SheetAnchors, "Anchors\n"},
                     {SheetConnectors, "Connectors\n"},
                     {SheetMaterials, "Materials\n"}};
  for (const auto &k : kinds) {
    out.Add("", k.heading);
    for (const std::string &name : used[k.kind]) {
      std::string field = std::string(kKindNames[k.kind]) + " " + name;
      GtkTreeIter iter;
      ObjectSheet *sheet = SheetOf(k.kind);
      // A row in the object sheet comes first, as it holds the user's edits; the definition read
      // from the opened model is the fallback. If neither knows the name, the entry stays empty.
      std::string entry;
      if (sheet && FindObjectRow(sheet, name.c_str(), &iter))
        WriteObjects({name}, &entry, sheet, 1);
      else if (const std::string *text = OpenedObject(k.kind, name))
        entry = *text;
      out.Add(field, entry);
    }
    out.Add("", "\n");
  }
  out.Add("", "\nEnd\n");
  if (total_nodes) *total_nodes = total;
  return out;
}

// Ask before writing leaves something out; 1 to go on. `doing` is
// "saving" or "solving".
int ConfirmLeftOut(const char *doing) {
  std::vector<std::string> lost = LeftOutParts();
  if (lost.empty()) return 1;
  std::string text = std::string("The page cannot keep everything of the opened model; ") +
                     doing + " leaves out:";
  for (const std::string &l : lost) text += "\n  - " + l;
  // The text goes in as an argument of "%s" because it quotes values from the model, where a
  // percent sign would otherwise be read as a format.
  GtkWidget *dialog = gtk_message_dialog_new(
      toplevel ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
      GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                         std::strcmp(doing, "saving") == 0 ? "Save anyway" : "Solve anyway",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Cancel is the default, so pressing Enter does not give up parts of the model. Closing the
  // dialog counts as a cancel too, since just GTK_RESPONSE_ACCEPT goes on.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  int answer = RunModalDialog(GTK_DIALOG(dialog), "leave out");
  gtk_widget_destroy(dialog);
  return answer == GTK_RESPONSE_ACCEPT ? 1 : 0;
}

// Refuse with one message when a field is bad; 1 to go on.
int FieldsAreGood(const char *refusal, int for_solve) {
  std::vector<std::string> errors;
  if (AllFieldErrors(&errors, for_solve) == 0) return 1;
  std::string text = std::string(refusal) + " Fix these fields first:";
  for (const std::string &e : errors) text += "\n  " + e;
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
  return 0;
}



// Returns the unquoted name of the anchor, or of the buoy if there is no anchor. An empty result
// for a terminal with neither means that nothing was written.
std::string WriteTerminal(TerminalPanel *panel, FILE *file) {
  KeyList keys = TerminalBlockKeys(panel);
  const std::string *anchor = FindKey(keys, "anchor");
  const std::string *buoy = FindKey(keys, "buoy");
  if (!anchor && !buoy) return "";
  std::fprintf(file, "    terminal = {\n%s    }\n", KeyLines(keys, "        ").c_str());
  return Unquote(anchor ? *anchor : *buoy);
}

std::vector<std::string> LeftOutParts() {
  std::vector<std::string> out;
  int n = static_cast<int>(segmentList.size());
  for (int r = 1; r <= n; ++r) {
    SegmentRow *row = segmentList[r - 1];
    if (BlankRow(row)) continue;
    const std::string *was = FindKey(row->extra.carried, "nodes");
    // Plain distributions are skipped because the spin button can express them. A rich one counts
    // as lost if the row would now write a different value, for instance after its node count was
    // changed.
    if (!was || !RichDistribution(*was)) continue;
    KeyList keys = RowBlockKeys(row);
    const std::string *now = FindKey(keys, "nodes");
    if (now && *now != *was)
      out.push_back("row " + std::to_string(r) + ": its node distribution " + *was +
                    " (written as " +
                    std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes))) +
                    " evenly spaced nodes)");
  }
  // The comparison needs the values that would really be written, so the keys are merged here just
  // as PageModelText does it.
  std::vector<TextSection> panel = ParseSections(PanelText());
  KeyList environment = MergeKeys(opened_model.environment, opened_model.base_environment,
                                  SectionKeys(panel, "environment"));
  for (const char *key : {"x-wave", "y-wave", "z-input"}) {
    const std::string *was = FindKey(opened_model.environment, key);
    if (!was || !RichWaves(*was)) continue;
    // A key missing from the merged list is a loss as well; the message then leaves out the
    // "written as" part.
    const std::string *now = FindKey(environment, key);
    if (!now || *now != *was)
      out.push_back(std::string("environment: the wave or motion components ") + key + " = " +
                    *was + (now ? " (written as " + *now + ")" : ""));
  }
  return out;
}

// --- Model transfer ---

std::string ModelText(int *total_nodes, int) { return PageModelText(total_nodes).text; }

bool ModelTextForSave(std::string *text) {
  // Bad fields are refused before the user is asked about left-out parts, so nobody confirms a
  // loss for a save that cannot happen. On either refusal `*text` stays as it was.
  if (!FieldsAreGood("The model was not saved.", 0)) return false;
  if (!ConfirmLeftOut("saving")) return false;
  *text = PageModelText(nullptr).text;
  return true;
}

// Returns `name` on success and "" after a refusal, a cancel or a failed write. `*total_nodes` is
// set on success alone.
std::string GUItoModel(const char *name, int *total_nodes, int) {
  if (!FieldsAreGood("The model was not saved.", 0)) return "";
  if (!ConfirmLeftOut("saving")) return "";
  int total = 0;
  std::string text = PageModelText(&total).text;
  std::string why;
  if (text.empty() || ReplaceFile(name, text, &why) != 0) {
    error("could not open file %s for writing", name);
    return "";
  }
  if (total_nodes) *total_nodes = total;
  return name;
}

// Goes through the keys the model really has and reports those the page has no widget for.
// OpenVarloFile shows the result as a note in the status bar; it does not stop the opening.
std::vector<std::string> UnrepresentedParts(const Problem *p, const Analysis *a,
                                            const Environment *e) {
  std::vector<std::string> out;
  if (p->num_branch > 0) out.push_back(std::to_string(p->num_branch) + " branch(es)");
  std::vector<Segment *> segments = MainSegments(p);
  for (size_t k = 0; k < segments.size(); ++k) {
    const Segment *s = segments[k];
    std::string t = "segment " + std::to_string(k + 1);
    for (const KeyValue &kv : SegmentKeys(s)) {
      if (kv.key == "nodes" && RichDistribution(kv.value))
        out.push_back(t + ": its node distribution " + kv.value);
      else if (kv.key != "length" && kv.key != "material" && kv.key != "nodes" &&
               kv.key != "attachments")
        out.push_back(t + ": " + kv.key);
    }
  }
  for (int i = 1; i <= 2; ++i) {
    const Terminal *t = p->terminal[i];
    if (!t) continue;
    // Which three keys the terminal panel shows depends on the terminal's mode, so a key can be
    // shown in one mode and be reported in another.
    int mode = TerminalMode(t);
    for (const KeyValue &kv : TerminalKeys(t)) {
      const std::string &k = kv.key;
      bool shown = k == "anchor" || k == "buoy" || k == "release-time" || k == "safety" ||
                   k == "mu" || k == kModeKeys[mode][0] || k == kModeKeys[mode][1] ||
                   k == kModeKeys[mode][2];
      if (!shown) out.push_back("terminal " + std::to_string(i) + ": " + k);
    }
  }
  // These lists have to follow the panels: a key that gains a widget but is not added here would
  // still be reported as not shown.
  static const char *const kAnalysisShown[] = {
      "static-relaxation",  "static-iterations",       "static-tolerance",
      "static-outer-relaxation", "static-outer-iterations", "static-outer-tolerance",
      "dynamic-relaxation", "dynamic-iterations",      "dynamic-tolerance",
      "time-step",          "duration",                "ramp-time",
      "viva-iterations",    "static-initial-guess",    "static-solution",
      // General settings the panel shows as its static and dynamic entries.
      "tolerance",          "relaxation",              "max-iterations"};
  static const char *const kEnvironmentShown[] = {
      "rho",       "depth",     "gravity", "bottom-stiffness", "bottom-damping", "x-current",
      "y-current", "x-wind",    "y-wind",  "forcing-method",   "input-type"};
  auto listed = [](const auto &names, const std::string &key) {
    for (const char *n : names)
      if (key == n) return true;
    return false;
  };
  for (const KeyValue &kv : AnalysisKeys(a))
    if (!listed(kAnalysisShown, kv.key)) out.push_back("analysis: " + kv.key);
  for (const KeyValue &kv : EnvironmentKeys(e)) {
    // These two are judged by value and not by name: a single component without a phase fits the
    // panel, anything richer does not.
    if (kv.key == "x-wave" || kv.key == "z-input") {
      if (RichWaves(kv.value)) out.push_back("environment: " + kv.key + " = " + kv.value);
    } else if (!listed(kEnvironmentShown, kv.key)) {
      out.push_back("environment: " + kv.key);
    }
  }
  return out;
}

// The file is parsed completely before the page is touched, so a failed open returns 1 with the
// user's page intact. A results file first gives up its stored model text, which then takes the
// same path as a model file.
int OpenVarloFile(const char *path, int is_results) {
  std::string model_path = path;
  std::string temp;
  Result *res = nullptr;
  if (is_results) {
    gzFile in = gzopen(path, "rb");
    if (!in) {
      error("OpenVarloFile(1): Unable to open %s", path);
      return 1;
    }
    // Forces in newtons: the stored solution goes into model nodes, whose
    // tensions the table and the charts read as newtons.
    res = ReadResultsFile(in, 0, 1, 0, 0);
    if (!res) {
      gzclose(in);
      return 1;
    }
    if (!res->has_input || res->input.empty()) {
      error("the results file %s holds no model text, so it cannot be opened as a model", path);
      FreeResult(res);
      return 1;
    }
    // ReadModelFile takes a path, so the text held in the results file has to go through a
    // temporary file.
    temp = TempFile("ovloXXXXXX");
    std::string why;
    if (temp.empty() || ReplaceFile(temp.c_str(), res->input, &why) != 0) {
      error("error creating temp file (OpenVarloFile vlo)");
      if (!temp.empty()) unlink(temp.c_str());
      FreeResult(res);
      return 1;
    }
    model_path = temp;
  }
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  Attempt attempt;
  // Empty for a plain model file, which makes Translate pass the messages on unchanged. For a
  // results file the messages name the file the user chose instead of the temporary one.
  attempt.temp_path = temp;
  attempt.temp_name = std::string(path) + " (its model text)";
  BeginAttempt(&attempt);
  unsigned errors = ReadModelFile(model_path.c_str(), p, a, e, 0);
  SetMessageProblem(nullptr);
  if (!temp.empty()) unlink(temp.c_str());
  // The caller (the main window) reports a failed open in one box.
  EndAttempt(&attempt, "");
  if (errors != 0) {
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
    FreeResult(res);
    return 1;
  }
  // Must run before FillInEnvironment and FillInAnalysis, or defaults the file never mentioned
  // would be reported as kept from it.
  std::vector<std::string> kept = UnrepresentedParts(p, a, e);
  // The model's own keys, before the defaults are filled in.
  OpenedModel opened;
  opened.problem = ProblemKeys(p);
  opened.analysis = AnalysisKeys(a);
  opened.environment = EnvironmentKeys(e);
  FillInEnvironment(e);
  FillInAnalysis(p, a);

  // Both stay raised while the widgets are filled and are lowered before the single ComputeTotals
  // below. page_filling is counted up and down, so a nested fill does not end the outer one early.
  bufferTotalChanges = 1;
  page_filling++;
  ClearLayout(0);
  MergeModelObjects(p);
  struct {
    int kind;
    Tree *tree;
  } const trees[] = {{SheetMaterials, p->material_tree}, {SheetBuoys, p->buoy_tree},
                     {SheetConnectors, p->connector_tree}, {SheetAnchors, p->anchor_tree}};
  for (const auto &t : trees) {
    if (!t.tree) continue;
    // The iteration takes a plain function and one pointer, so the lambda cannot capture anything;
    // the kind and the output list travel in this struct.
    struct Walk {
      int kind;
      std::vector<std::pair<std::string, std::string>> *out;
    } walk{t.kind, &opened.objects[t.kind]};
    TreeSetAndIterate(
        t.tree,
        [](void *o, void *arg) {
          Walk *w = static_cast<Walk *>(arg);
          std::string name;
          KeyList keys;
          switch (w->kind) {
            case SheetMaterials: name = static_cast<Material *>(o)->name;
              keys = MaterialKeys(static_cast<Material *>(o)); break;
            case SheetBuoys: name = static_cast<Buoy *>(o)->name;
              keys = BuoyKeys(static_cast<Buoy *>(o)); break;
            case SheetConnectors: name = static_cast<Connector *>(o)->name;
              keys = ConnectorKeys(static_cast<Connector *>(o)); break;
            default: name = static_cast<Anchor *>(o)->name;
              keys = AnchorKeys(static_cast<Anchor *>(o)); break;
          }
          w->out->emplace_back(name, ObjectEntryText(name, keys));
          return 0;
        },
        &walk);
  }
  ClearAnalysis();
  ClearEnvironment();
  FillEnvironment(e);
  FillAnalysis(a, p);
  std::vector<Segment *> segments = MainSegments(p);
  int n = static_cast<int>(segments.size());
  for (int k = 1; k <= n; ++k) {
    AddNewSegment(k, 0);
    SegmentRow *row = segmentList[k - 1];
    // With three segments, row 1 gets segments[2], row 2 segments[1] and row 3 segments[0].
    // PageModelText reverses this when it writes.
    FillSegmentBox(row, SegmentFromModel(segments[n - k]));
    // Taken right after the filling, before the user can edit: the keys the untouched row
    // produces. The terminals' baselines below serve the same purpose.
    row->extra.baseline = RowPageKeys(row);
  }
  // A model without segments still gets one row, so ActivateRow has a row to work on.
  if (n == 0) AddNewSegment(1, 0);
  ActivateRow(static_cast<int>(segmentList.size()));
  ClearTerminal(&terminal_1);
  ClearTerminal(&terminal_2);
  for (int i = 1; i <= 2; ++i) {
    TerminalPanel *panel = i == 1 ? &terminal_1 : &terminal_2;
    if (p->terminal[i]) FillTerminalTable(p->terminal[i], panel);
    panel->baseline = TerminalPageKeys(panel);
  }
  // Read back from the filled panels instead of from the model, so that later comparisons set
  // panel text against panel text in the same number format.
  std::vector<TextSection> panel = ParseSections(PanelText());
  opened.base_problem = SectionKeys(panel, "problem description");
  opened.base_analysis = SectionKeys(panel, "analysis parameters");
  opened.base_environment = SectionKeys(panel, "environment");
  opened_model = opened;
  page_filling--;
  bufferTotalChanges = 0;
  ComputeTotals();

  // The last solution goes with its windows; a results file of its own
  // that is being opened stays where it is.
  if (LastSolution() && path == last_results_file) LastSolution()->out_name.clear();
  ForgetResults();
  // For a results file SetCurrentFile leaves ModelFile empty, so Save will ask for a name and not
  // write model text over the results.
  SetCurrentFile(path);
  // The recent list and the next dialog's folder need an absolute path, as a relative one would
  // depend on the working directory.
  gchar *absolute = g_canonicalize_filename(path, nullptr);
  PushRecent(absolute);
  LatchRecent();
  SavePrefs();
  gchar *folder = g_path_get_dirname(absolute);
  g_free(prev_file);
  // prev_file takes over the string from g_path_get_dirname, after the old one was released;
  // `folder` must not be freed here.
  prev_file = folder;
  g_free(absolute);
  // Comes after the filling, which may have marked the model as edited through the layout page's
  // own handlers.
  SetModelModified(0);

  // The page and opened_model hold their own text by now, so a plain model's structures can go.
  // With a stored solution they are still needed and are freed or handed over at the end.
  if (!res) {
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
  }
  if (!kept.empty()) {
    std::string text = BaseName(path) + ": kept from the file, not shown on the page: ";
    for (size_t i = 0; i < kept.size(); ++i) text += (i ? "; " : "") + kept[i];
    SetStatus(text.c_str());
  } else {
    SetStatus("");
  }
  // The stored solution: its table and charts (the records and the
  // Result belong to it from here on).
  if (res) {
    // The output options decide which displays open; a cancel shows none.
    if (PrefsBoolean(prefsFile, "output", "alwaysShowOutputOptions", 1) &&
        ShowOutputOptions() != 0) {
      // Cancelling the options drops just the stored solution. The model stays open on the page
      // and the function still returns 0.
      FreeProblem(p);
      FreeAnalysis(a);
      FreeEnvironment(e);
      FreeResult(res);
    } else {
      ShowStoredResults(res, p, a, e);
    }
  }
  return 0;
}

void StartNewModel() {
  ForgetResults();
  // Resets the carried keys, baselines and object texts; otherwise PageModelText would merge parts
  // of the previous model into the new one.
  opened_model = OpenedModel();
  bufferTotalChanges = 1;
  page_filling++;
  ClearAnalysis();
  ClearEnvironment();
  ClearLayout(1);
  ClearTerminal(&terminal_1);
  ClearTerminal(&terminal_2);
  page_filling--;
  bufferTotalChanges = 0;
  ComputeTotals();
  // The settings a new model starts with (defaults.vlo or the built-in
  // ones) are filled in by the main window's New.
  SetCurrentFile("new problem");
}

std::string StaticSummary(const char *results_path) {
  Result *res = OpenResultsFile(results_path, 0, 1, 0, 0);
  if (!res) return "";
  std::string text;
  // Shared by the pieces of the summary, each appended to `text` before the next is printed.
  // g_snprintf cuts a piece at 255 characters and terminates it.
  char line[256];
  g_snprintf(line, sizeof line, "Static solution of \"%s\"\n%d points on the main line",
             res->title.c_str(), res->main_points);
  text += line;
  int n = res->npoints;
  if (n > 0 && static_cast<int>(res->y_st.size()) >= n && static_cast<int>(res->x_st.size()) >= n) {
    // Index of the main line's last point. With 120 points of which 100 are on the main line, the
    // upper end is point 99 and not 119; without a main-line count the last point is taken.
    int top = res->main_points > 0 ? res->main_points - 1 : n - 1;
    g_snprintf(line, sizeof line,
               "\nlower end: x %.2f m, height %.2f m\nupper end: x %.2f m, height %.2f m",
               res->x_st[0], res->y_st[0], res->x_st[top], res->y_st[top]);
    text += line;
    if (res->depth_ref) {
      // Heights are measured upwards, so a depth of 50 m and an upper end at 48.5 m give "depth
      // 1.50 m".
      g_snprintf(line, sizeof line, " (depth %.2f m)", res->depth - res->y_st[top]);
      text += line;
    }
    if (static_cast<int>(res->force_st[0].size()) >= n) {
      // The largest value is taken without its sign and over all n points, so it can lie beyond
      // the main line whose two ends are printed beside it.
      double most = 0;
      for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(res->force_st[0][i]));
      g_snprintf(line, sizeof line,
                 "\ntension: lower end %.1f N, upper end %.1f N, largest %.1f N",
                 res->force_st[0][0], res->force_st[0][top], most);
      text += line;
    }
  }
  g_snprintf(line, sizeof line, "\nresults file: %s", results_path);
  text += line;
  FreeResult(res);
  return text;
}

std::string DynamicSummary(const char *results_path) {
  Result *res = OpenResultsFile(results_path, 0, 1, 0, 0);
  if (!res) return "";
  std::string text;
  char line[256];
  // Without a snapshot interval the step count is no number of snapshots, so 0 is printed and the
  // "every ... s" part below is left out.
  g_snprintf(line, sizeof line, "Dynamic run of \"%s\": %g s\n%d samples every %g s, %d snapshots",
             res->title.c_str(), res->duration, res->nsamples, res->sample_dt,
             res->snap_dt > 0 ? res->nsteps : 0);
  text += line;
  if (res->snap_dt > 0) {
    g_snprintf(line, sizeof line, " every %g s", res->snap_dt);
    text += line;
  }
  int columns = res->nsamples;
  for (int i = 0; i < res->num_output_nodes && columns > 0; ++i) {
    // Fewer stored series than output nodes ends the list, while one series shorter than the
    // sample count is merely skipped. Both checks keep the indexing below within the vectors.
    if (static_cast<int>(res->force_t[0].size()) <= i) break;
    const std::vector<double> &f = res->force_t[0][i];
    if (static_cast<int>(f.size()) < columns) continue;
    // Starting from the first sample keeps 0 out of the range: samples of 210, 180 and 260 give
    // "180.0 to 260.0 N".
    double low = f[0], high = f[0];
    for (int k = 1; k < columns; ++k) {
      low = std::min(low, f[k]);
      high = std::max(high, f[k]);
    }
    g_snprintf(line, sizeof line, "\nnode %d: tension %.1f to %.1f N", res->output_nodes[i], low,
               high);
    text += line;
  }
  g_snprintf(line, sizeof line, "\nresults file: %s", results_path);
  text += line;
  FreeResult(res);
  return text;
}
