// Model text: model records written back as model text, key by key.
#include "gui/modeltext.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "gui/util.h"

namespace {

// In these word tables the index is the enumeration's value, so the order must follow the
// enumerations. An empty word at index 0 marks a value that has no spelling in the model text, and
// Choice writes no key for it.
const char *const kProblemTypes[] = {"",        "general",    "surface", "subsurface",
                                     "horizontal", "towing",  "drifter", "deployment",
                                     "riser",   "webster"};
const char *const kIntegrations[] = {"", "spatial", "temporal"};
const char *const kSolutions[] = {"", "relaxation", "catenary", "shooting"};
const char *const kForcings[] = {"",      "velocity",      "wave-follower", "force",
                                 "spar",  "froude-krylov", "morison",       "lamp"};
const char *const kInputs[] = {"", "regular", "random"};
// Unlike the tables above, the buoy and material words begin at index 0, so value 0 is a real type
// here.
const char *const kBuoyTypes[] = {"axisymmetric", "sphere", "cylinder",
                                  "capsule",      "ship",   "platform"};
const char *const kMaterialTypes[] = {"linear", "nonlinear"};

// The word of an enumeration value, or "" when out of range.
template <size_t N>
const char *Word(const char *const (&words)[N], int value) {
  // N is deduced from the table, so a table that gains a word extends its valid range without a
  // change here.
  return value >= 0 && value < static_cast<int>(N) ? words[value] : "";
}

// Collects the keys of one block.
struct Keys {
  // Keys stay in the order of the calls, which is also the order KeyLines writes them. Text
  // appends without looking for an earlier entry, so a builder must add each key only once.
  KeyList list;
  void Text(const char *key, const std::string &value) { list.push_back({key, value}); }
  // A number, when it differs from the default.
  void Number(const char *key, double value, double fallback) {
    // The comparison is exact, with no tolerance: a value a hair away from the default is still
    // written.
    if (value != fallback) Text(key, NumberText(value));
  }
  void Integer(const char *key, long value, long fallback) {
    if (value != fallback) Text(key, std::to_string(value));
  }
  // A name, when not empty.
  void Name(const char *key, const std::string &value) {
    if (!value.empty()) Text(key, ModelName(value));
  }
  // A quoted text (comments and titles), when not empty.
  void Quoted(const char *key, const std::string &value) {
    if (!value.empty()) Text(key, QuotedText(value.c_str(), QuoteName));
  }
  // A word of an enumeration, when it differs from the default.
  template <size_t N>
  void Choice(const char *key, const char *const (&words)[N], int value, int fallback) {
    // A value out of range or with an empty word is left out, just like the default, so no key
    // with a blank value appears.
    if (value != fallback && *Word(words, value)) Text(key, Word(words, value));
  }
  // A formula or constant, when it differs from the default.
  void Var(const char *key, const VarExpr &v, const VarExpr &fallback) {
    // A formula, a stored text or a label each make the key appear, even if the numeric value
    // equals the default. Only a bare number can count as unchanged.
    bool same = !v.expr && v.text.empty() && v.name.empty() && v.value == fallback.value;
    if (!same) Text(key, VarText(v));
  }
};

// Triples of one wave or motion direction.
std::string Triples(const Environment *e, int dir) {
  std::string out;
  // Waves are stored from index 0, and a count above 10 is cut to 10 to keep the loop within that
  // limit.
  int n = e->num_components[dir];
  if (n > 10) n = 10;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += " ";
    out += "(" + NumberText(e->amplitude[dir][i]) + ", " + NumberText(e->period[dir][i]) + ", " +
           NumberText(e->phase[dir][i]) + ")";
  }
  return out;
}

// A current: its label in braces when it has one, then the value.
std::string CurrentText(const VarExpr &v) {
  std::string out;
  // The label goes through ModelName like any other name, so it is quoted inside the braces where
  // a name needs it.
  if (!v.name.empty()) out = "{" + ModelName(v.name) + "} ";
  return out + VarText(v);
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters for bytes above 127: tolower is undefined for negative
  // values other than EOF.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string &s) {
  // A string of nothing but blanks has no first character to find and gives "". For "  rho " the
  // ends are 2 and 4, so three characters are kept. Carriage returns count as blanks, which lets
  // text with CRLF line ends parse the same way.
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string ModelName(const std::string &name) { return QuotedText(name.c_str(), QuoteName); }

// The stored text wins over the number, so a formula comes back as it was written rather than as
// its value.
std::string VarText(const VarExpr &v) {
  if (!v.text.empty()) return v.text;
  return NumberText(v.value);
}

std::string DistributionText(const Distribution *dist, unsigned count) {
  std::string out;
  // Distributions are numbered from 1, so entry 0 is never read, and at most entries 1 to 9 are
  // written whatever `count` says.
  for (unsigned i = 1; i <= count && i < 10; ++i) {
    if (!out.empty()) out += " ";
    out += "(" + std::to_string(dist[i].nodes) + ", " + NumberText(dist[i].percent) + ")";
  }
  return out;
}

int DistributionNodes(const Distribution *dist, unsigned count) {
  int total = 0;
  // Uses the same bounds as DistributionText, so the total covers exactly the entries that
  // function writes.
  for (unsigned i = 1; i <= count && i < 10; ++i) total += dist[i].nodes;
  return total;
}

KeyList ProblemKeys(const Problem *p) {
  Keys k;
  k.Quoted("title", p->title);
  // A default-constructed record supplies the defaults, here and in the other key builders.
  // Changing a default in a record therefore changes which keys are written, and a text that omits
  // the key then takes on the new value.
  Problem fresh;
  k.Choice("type", kProblemTypes, p->type, fresh.type);
  return k.list;
}

KeyList AnalysisKeys(const Analysis *a) {
  Analysis d;
  Keys k;
  k.Number("tolerance", a->tolerance, d.tolerance);
  k.Number("static-tolerance", a->static_tolerance, d.static_tolerance);
  k.Number("static-outer-tolerance", a->outer_tolerance, d.outer_tolerance);
  k.Number("dynamic-tolerance", a->dynamic_tolerance, d.dynamic_tolerance);
  k.Integer("current-steps", a->current_steps, d.current_steps);
  k.Integer("max-iterations", a->maxit, d.maxit);
  k.Integer("static-iterations", a->static_it, d.static_it);
  k.Integer("shooting-iterations", a->shooting_it, d.shooting_it);
  k.Integer("static-outer-iterations", a->outer_it, d.outer_it);
  k.Integer("dynamic-iterations", a->dynamic_it, d.dynamic_it);
  // The solution method and the initial guess below share one word table, so a word added to it
  // becomes available to both keys.
  k.Choice("static-solution", kSolutions, a->static_solution, d.static_solution);
  k.Choice("static-initial-guess", kSolutions, a->static_initial_guess, d.static_initial_guess);
  k.Number("relax-adapt-up", a->relax_up, d.relax_up);
  k.Number("relax-adapt-down", a->relax_down, d.relax_down);
  k.Integer("relax-stall-limit", a->stall_limit, d.stall_limit);
  k.Number("mesh-smoothing-length", a->mesh_smooth, d.mesh_smooth);
  k.Number("mesh-amplification", a->mesh_amplify, d.mesh_amplify);
  k.Number("dynamic-alpha-k", a->alpha_k, d.alpha_k);
  k.Number("dynamic-alpha-m", a->alpha_m, d.alpha_m);
  k.Number("dynamic-rho", a->sp_rho, d.sp_rho);
  k.Number("dynamic-gamma", a->gamma, d.gamma);
  k.Number("relaxation", a->relaxation, d.relaxation);
  k.Number("dynamic-relaxation", a->dynamic_relaxation, d.dynamic_relaxation);
  k.Number("static-relaxation", a->static_relaxation, d.static_relaxation);
  k.Number("static-outer-relaxation", a->outer_relaxation, d.outer_relaxation);
  k.Number("duration", a->duration, d.duration);
  k.Number("time-step", a->dt, d.dt);
  k.Integer("time-step-adapt-factor", a->adapt_factor, d.adapt_factor);
  k.Integer("time-step-adapt-levels", a->adapt_levels, d.adapt_levels);
  k.Choice("dynamic-integration", kIntegrations, a->integration, d.integration);
  k.Number("ramp-time", a->ramp_time, d.ramp_time);
  k.Number("viva-time-step", a->viva_dt, d.viva_dt);
  k.Integer("viva-iterations", a->viva_iterations, d.viva_iterations);
  k.Integer("viva-decimate", a->viva_decimate, d.viva_decimate);
  return k.list;
}

KeyList EnvironmentKeys(const Environment *e) {
  Environment d;
  Keys k;
  k.Choice("input-type", kInputs, e->input_type, d.input_type);
  k.Choice("forcing-method", kForcings, e->forcing, d.forcing);
  k.Number("rho", e->rho, d.rho);
  k.Number("depth", e->depth, d.depth);
  k.Number("gravity", e->gravity, d.gravity);
  k.Number("fill-fluid-density", e->fill_density, d.fill_density);
  k.Number("bottom-stiffness", e->bottom_stiffness, d.bottom_stiffness);
  k.Number("bottom-friction", e->bottom_friction, d.bottom_friction);
  k.Number("bottom-damping", e->bottom_damping, d.bottom_damping);
  k.Var("bottom-elevation", e->bottom_elevation, d.bottom_elevation);
  k.Name("velocity-file", e->velocity_file);
  k.Name("current-file", e->current_file);
  k.Name("wave-file", e->wave_file);
  // The axes are rotated between text and record: x in the text is the record's y (direction 2), y
  // is its z (direction 3), and z is its x (direction 1). The wind, current and terminal keys
  // follow the same mapping. Wave keys depend on the count alone and are not compared with a
  // default.
  if (e->num_components[2] > 0) k.Text("x-wave", Triples(e, 2));
  if (e->num_components[3] > 0) k.Text("y-wave", Triples(e, 3));
  if (e->num_components[1] > 0) k.Text("z-input", Triples(e, 1));
  k.Var("x-wind", e->y_wind, d.y_wind);
  k.Var("y-wind", e->z_wind, d.z_wind);
  // The table holds references into `e` and `d`, which both outlive the loop, so no expression is
  // copied.
  struct {
    const char *key;
    const VarExpr &v, &fallback;
  } const currents[] = {{"x-current", e->Uy, d.Uy},
                        {"y-current", e->Uz, d.Uz},
                        {"z-current", e->Ux, d.Ux}};
  for (const auto &c : currents) {
    // The same test as in Keys::Var, repeated because a current is written by CurrentText, which
    // adds the label that VarText leaves out.
    bool same = !c.v.expr && c.v.text.empty() && c.v.name.empty() && c.v.value == c.fallback.value;
    if (!same) k.Text(c.key, CurrentText(c.v));
  }
  k.Var("x-current-modulation", e->Uy_mod, d.Uy_mod);
  k.Var("y-current-modulation", e->Uz_mod, d.Uz_mod);
  k.Var("z-current-modulation", e->Ux_mod, d.Ux_mod);
  return k.list;
}

KeyList TerminalKeys(const Terminal *t) {
  Terminal d;
  Keys k;
  // A linked object gives its current name, so renaming the anchor shows up here; the stored name
  // serves only while no object is linked. The buoy follows the same rule.
  if (t->anchor) k.Name("anchor", t->anchor->name);
  else k.Name("anchor", t->anchor_name);
  if (t->buoy) k.Name("buoy", t->buoy->name);
  else k.Name("buoy", t->buoy_name);
  k.Integer("node", t->loop_main_number, d.loop_main_number);
  k.Number("release-time", t->release, d.release);
  // Positions, forces, speeds and thrusts all use the rotated axes: the text's x, y, z come from
  // the record's y, z, x. Swapping a single line would turn one vector out of step with the rest.
  k.Number("x", t->y, d.y);
  k.Number("y", t->z, d.z);
  k.Number("z", t->x, d.x);
  k.Number("safety", t->safety, d.safety);
  k.Number("mu", t->friction, d.friction);
  k.Number("tension", t->tension, d.tension);
  k.Number("x-force", t->yforce, d.yforce);
  k.Number("y-force", t->zforce, d.zforce);
  k.Number("z-force", t->xforce, d.xforce);
  k.Var("x-speed", t->yspeed, d.yspeed);
  k.Var("y-speed", t->zspeed, d.zspeed);
  k.Var("z-speed", t->xspeed, d.xspeed);
  k.Var("x-thrust", t->ythrust, d.ythrust);
  k.Var("y-thrust", t->zthrust, d.zthrust);
  k.Var("z-thrust", t->xthrust, d.xthrust);
  k.Var("pay-rate", t->pay, d.pay);
  k.Name("flap-file", t->flap_file);
  k.Number("profile-turn-depth", t->profile_turn, d.profile_turn);
  k.Number("profile-range", t->profile_H, d.profile_H);
  k.Number("profile-slope", t->profile_m, d.profile_m);
  k.Var("profile", t->profile, d.profile);
  k.Number("profile-ki", t->Ki, d.Ki);
  k.Number("profile-kd", t->Kd, d.Kd);
  k.Number("profile-kp", t->Kp, d.Kp);
  k.Number("pay-ki", t->payKi, d.payKi);
  k.Number("pay-kd", t->payKd, d.payKd);
  k.Number("pay-kp", t->payKp, d.payKp);
  k.Number("max-pay-rate", t->max_pay, d.max_pay);
  k.Number("max-pay-length", t->max_out, d.max_out);
  return k.list;
}

KeyList SegmentKeys(const Segment *s) {
  Segment d;
  Keys k;
  k.Number("length", s->length, d.length);
  // The linked material's name comes first, then the stored one. If both are empty, Name leaves
  // the key out.
  k.Name("material", s->material ? s->material->name : s->material_name);
  if (s->num_dist > 0) k.Text("nodes", DistributionText(s->dist, s->num_dist));
  if (s->num_attach > 0) {
    std::string items;
    for (unsigned i = 1; i <= s->num_attach && i <= s->attach.size(); ++i) {
      const Attachment &a = s->attach[i];
      if (!items.empty()) items += " ";
      // Each item reads name : (nodes), with blanks between nodes and between items, so an object
      // at nodes 3 and 7 gives "name : (3 7)". Node numbers are read from index 1.
      items += ModelName(a.object ? a.object->name : a.object_name) + " : (";
      for (int n = 1; n <= a.num_nodes && n <= static_cast<int>(a.nodes.size()); ++n)
        items += (n > 1 ? " " : "") + std::to_string(a.nodes[n]);
      items += ")";
    }
    k.Text("attachments", items);
  }
  k.Var("top-spool-pay", s->top_pay, d.top_pay);
  k.Var("bottom-spool-pay", s->bottom_pay, d.bottom_pay);
  k.Number("top-spool-length", s->top_length, d.top_length);
  k.Number("bottom-spool-length", s->bottom_length, d.bottom_length);
  // Each spool has its own distribution and count, separate from the segment's "nodes", and is
  // written even if its length equals the default.
  if (s->num_top_dist > 0) k.Text("top-spool-nodes", DistributionText(s->top_dist, s->num_top_dist));
  if (s->num_bottom_dist > 0)
    k.Text("bottom-spool-nodes", DistributionText(s->bottom_dist, s->num_bottom_dist));
  return k.list;
}

std::string ConnectorClause(const Segment *s) {
  // A connector, linked or only named, takes precedence over the pinned connection. An empty
  // result tells BranchText to write no connector line.
  if (s->connector) return ModelName(s->connector->name);
  if (!s->connector_name.empty()) return ModelName(s->connector_name);
  return s->connection == Pinned ? "pinned" : "";
}

std::string BranchText(const Branch *b, const std::string &indent) {
  std::string out = indent + "branch = {\n";
  // Each nesting level adds four blanks: with an empty `indent` the segment opens at column 4 and
  // its keys at column 8.
  std::string inner = indent + "    ";
  // Segments are numbered from 1, and at most nine are written. An empty slot is skipped together
  // with its connector, which otherwise follows directly after its own segment.
  for (int i = 1; i <= b->num_segment && i < 10; ++i) {
    const Segment *s = b->segment[i];
    if (!s) continue;
    out += inner + "segment = {\n" + KeyLines(SegmentKeys(s), inner + "    ") + inner + "}\n";
    std::string clause = ConnectorClause(s);
    if (!clause.empty()) out += inner + "connector = " + clause + "\n";
  }
  // The terminal closes the branch after its last segment, and a branch without one simply omits
  // the block.
  if (b->terminal)
    out += inner + "terminal = {\n" + KeyLines(TerminalKeys(b->terminal), inner + "    ") + inner +
           "}\n";
  out += indent + "}\n";
  return out;
}

KeyList MaterialKeys(const Material *m) {
  // The list does not contain the object's name, here or in the buoy, connector and anchor
  // builders; ObjectEntryText takes it separately and puts it above the keys.
  Material d;
  Keys k;
  k.Name("color", m->color);
  k.Name("category", m->category);
  k.Quoted("comment", m->comment);
  k.Number("ea", m->EA, d.EA);
  k.Number("ei", m->EI, d.EI);
  k.Number("gj", m->GJ, d.GJ);
  k.Number("d", m->d, d.d);
  k.Number("e", m->E, d.E);
  k.Number("g", m->G, d.G);
  k.Number("j", m->J, d.J);
  k.Number("i", m->I, d.I);
  k.Number("nu", m->nu, d.nu);
  k.Number("id", m->id, d.id);
  k.Number("a", m->A, d.A);
  k.Number("w", m->w, d.w);
  k.Number("wet", m->wet, d.wet);
  k.Number("length", m->length, d.length);
  k.Number("amn", m->amn, d.amn);
  k.Number("amt", m->amt, d.amt);
  k.Number("cmn", m->Cmn, d.Cmn);
  k.Number("cmt", m->Cmt, d.Cmt);
  k.Number("can", m->Can, d.Can);
  k.Number("cat", m->Cat, d.Cat);
  k.Number("m", m->m, d.m);
  k.Number("bn", m->bn, d.bn);
  k.Number("bt", m->bt, d.bt);
  k.Var("cdn", m->Cdn, d.Cdn);
  k.Var("cdt", m->Cdt, d.Cdt);
  // The three elements of T become three separate keys, each left out on its own if it is a plain
  // number equal to its default.
  k.Var("t", m->T[0], d.T[0]);
  k.Var("te", m->T[1], d.T[1]);
  k.Var("tee", m->T[2], d.T[2]);
  k.Choice("type", kMaterialTypes, m->type, d.type);
  k.Number("yield", m->yield, d.yield);
  k.Number("swl", m->swl, d.swl);
  return k.list;
}

KeyList BuoyKeys(const Buoy *b) {
  Buoy d;
  Keys k;
  k.Name("color", b->color);
  k.Name("category", b->category);
  k.Quoted("comment", b->comment);
  k.Choice("type", kBuoyTypes, b->type, d.type);
  k.Number("d", b->d, d.d);
  k.Number("draft", b->draft, d.draft);
  k.Number("cg", b->cg, d.cg);
  k.Number("h", b->h, d.h);
  k.Number("buoyancy", b->buoyancy, d.buoyancy);
  k.Number("cl", b->Cl, d.Cl);
  k.Number("cdw", b->Cdw, d.Cdw);
  k.Number("sw", b->Sw, d.Sw);
  k.Number("cdn", b->Cdn, d.Cdn);
  k.Number("cdt", b->Cdt, d.Cdt);
  k.Number("m", b->m, d.m);
  k.Number("am", b->am, d.am);
  k.Number("b", b->b, d.b);
  // The diameters are written as (level, diameter) pairs read from index 1. No default is
  // compared, so a positive count is enough to write the key.
  if (b->num_diameters > 0) {
    std::string pairs;
    for (int i = 1; i <= b->num_diameters && i <= static_cast<int>(b->diameters.size()); ++i) {
      if (!pairs.empty()) pairs += " ";
      pairs += "(" + NumberText(b->diameters[i].level) + ", " + NumberText(b->diameters[i].d) + ")";
    }
    k.Text("diameters", pairs);
  }
  return k.list;
}

KeyList ConnectorKeys(const Connector *c) {
  Connector d;
  Keys k;
  k.Name("color", c->color);
  k.Name("category", c->category);
  k.Quoted("comment", c->comment);
  k.Number("cdt", c->Cdt, d.Cdt);
  k.Number("cdn", c->Cdn, d.Cdn);
  k.Number("wet", c->wet, d.wet);
  k.Number("d", c->d, d.d);
  k.Number("length", c->length, d.length);
  k.Number("m", c->m, d.m);
  k.Number("am", c->am, d.am);
  return k.list;
}

KeyList AnchorKeys(const Anchor *a) {
  Anchor d;
  Keys k;
  k.Name("color", a->color);
  k.Name("category", a->category);
  k.Quoted("comment", a->comment);
  k.Number("cdt", a->Cdt, d.Cdt);
  k.Number("cdn", a->Cdn, d.Cdn);
  k.Number("wet", a->wet, d.wet);
  k.Number("d", a->d, d.d);
  k.Number("m", a->m, d.m);
  k.Number("mu", a->mu, d.mu);
  return k.list;
}

std::string ObjectEntryText(const std::string &name, const KeyList &keys) {
  // The name stands four blanks in and its keys eight, which sets an entry's heading apart from
  // its values.
  return "    " + ModelName(name) + "\n" + KeyLines(keys, "        ");
}

std::string KeyLines(const KeyList &keys, const std::string &indent) {
  std::string out;
  // Values are written as they stand, so any quoting must be done beforehand, as the Keys helpers
  // do. An empty list gives an empty string. ParseSections can read the lines back only with a
  // blank or tab as indent, because a line starting at column 0 is a section heading there.
  for (const KeyValue &kv : keys) out += indent + kv.key + " = " + kv.value + "\n";
  return out;
}

std::string CanonicalKey(const std::string &section, const std::string &key) {
  // Spelling is normalised before the aliases are tried, so " Density" in "Environment" becomes
  // "rho". The aliases depend on the section: "density" elsewhere stays "density". The results
  // match the names the key builders write, which is what lets parsed and built lists be compared
  // key by key.
  std::string k = Lower(Trim(key));
  std::string s = Lower(Trim(section));
  if (s == "environment") {
    if (k == "density") return "rho";
    if (k == "x-input") return "x-wave";
    if (k == "y-input") return "y-wave";
    if (k == "force-file") return "velocity-file";
  } else if (s == "analysis parameters") {
    if (k == "dynamic-lambda") return "dynamic-rho";
  }
  return k;
}

std::vector<TextSection> ParseSections(const std::string &text) {
  std::vector<TextSection> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break is still read; `start` then passes the end of the text and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (Trim(line).empty()) continue;
    // The first character decides the kind of line: text at column 0 opens a section, an indented
    // line belongs to the section above it.
    if (line[0] != ' ' && line[0] != '\t') {
      out.push_back({Lower(Trim(line)), {}});
      continue;
    }
    size_t eq = line.find('=');
    // Indented lines before the first heading, and those without an equals sign, are dropped. Only
    // the first equals sign splits the line, so a value may contain more of them.
    if (eq == std::string::npos || out.empty()) continue;
    std::string key = CanonicalKey(out.back().name, line.substr(0, eq));
    // SetKey keeps one entry per key, and aliases were resolved before: "density = 1" followed by
    // "rho = 2" leaves just "rho" with 2.
    SetKey(&out.back().keys, key, Trim(line.substr(eq + 1)));
  }
  return out;
}

KeyList SectionKeys(const std::vector<TextSection> &sections, const std::string &name) {
  // A section that occurs twice is merged in text order, so the later value wins. `name` must be
  // given in lower case, as ParseSections stores headings that way and the comparison is exact.
  KeyList out;
  for (const TextSection &s : sections)
    if (s.name == name)
      for (const KeyValue &kv : s.keys) SetKey(&out, kv.key, kv.value);
  return out;
}

const std::string *FindKey(const KeyList &keys, const std::string &key) {
  // The pointer refers into `keys` and is good only until that list is changed; null means the key
  // is absent, while a present key may have an empty value.
  for (const KeyValue &kv : keys)
    if (kv.key == key) return &kv.value;
  return nullptr;
}

void SetKey(KeyList *keys, const std::string &key, const std::string &value) {
  for (KeyValue &kv : *keys)
    if (kv.key == key) {
      // An existing key keeps its place in the list, so changing a value does not reorder the text
      // written from it.
      kv.value = value;
      return;
    }
  keys->push_back({key, value});
}

void RemoveKey(KeyList *keys, const std::string &key) {
  for (size_t i = 0; i < keys->size(); ++i)
    if ((*keys)[i].key == key) {
      // Only the first match goes, which is enough for lists built through SetKey. Returning at
      // once also avoids using the index after the elements have shifted.
      keys->erase(keys->begin() + static_cast<long>(i));
      return;
    }
}

KeyList MergeKeys(const KeyList &carried, const KeyList &baseline, const KeyList &panel) {
  // A three-way merge: `carried` is the starting text, and only differences between `baseline` and
  // `panel` are applied to it. Keys known to `carried` alone therefore survive. With depth = 50 in
  // the baseline, a panel showing 60 sets depth to 60, and a panel without depth removes it.
  KeyList out = carried;
  for (const KeyValue &kv : baseline)
    if (!FindKey(panel, kv.key)) RemoveKey(&out, kv.key);
  for (const KeyValue &kv : panel) {
    const std::string *before = FindKey(baseline, kv.key);
    // An unchanged panel value leaves the carried one alone, even if they differ: with "rho" at
    // 1000 in both baseline and panel, a carried "1000.0" keeps its spelling.
    if (before && *before == kv.value) continue;
    SetKey(&out, kv.key, kv.value);
  }
  return out;
}
