// Model text: model records written back as model text, key by key.
//
// The layout page shows only part of a model. Whatever it does not show is
// kept from the model that was opened and written back unchanged when the
// page is saved or solved; this module turns the records of a read model
// into the text of those parts. Every writer gives the keys of one block
// (a section, a terminal, a segment, an object) as (key, value) pairs in
// the order of the model grammar, holding exactly the keys whose values
// differ from the defaults a freshly read record starts from, so that the
// text reads back into the same records. Numbers are written with as many
// digits as they need to read back unchanged; formulas and tables with the
// text they were read from; names with the model scanner's quoting.
//
// Records must be those of ReadModelFile before the analysis and
// environment defaults are filled in (FillInAnalysis, FillInEnvironment),
// with names resolved: objects are written under the names they now carry.
//
// The merge of a panel's text with the carried keys: sections written by a
// panel are parsed (ParseSections) into keys; a panel key whose line is the
// same as when the model was opened keeps the model's own value (the panel
// may show it rounded), an edited one replaces it, and a key the user
// emptied is removed (MergeKeys).
#ifndef VARLO_GUI_MODELTEXT_H
#define VARLO_GUI_MODELTEXT_H

#include <string>
#include <vector>

#include "model/problem.h"

// One "key = value" line of model text.
struct KeyValue {
  std::string key;    // as written (lower case)
  std::string value;  // the text after "= "
};
typedef std::vector<KeyValue> KeyList;

// One section of model text: its heading and its keys in order.
struct TextSection {
  std::string name;  // the heading, lower case ("analysis parameters", ...)
  KeyList keys;
};

// --- Blocks of a model ---

// "title" and "type" of the problem description.
KeyList ProblemKeys(const Problem *p);
// The analysis parameters.
KeyList AnalysisKeys(const Analysis *a);
// The environment.
KeyList EnvironmentKeys(const Environment *e);
// Every key of a terminal block (object, position, forces, speeds, ...).
KeyList TerminalKeys(const Terminal *t);
// Every key of a segment block.
KeyList SegmentKeys(const Segment *s);
// The segment's connector clause value: the in-line connector's name,
// "pinned", or "" for a plain splice (no clause).
std::string ConnectorClause(const Segment *s);
// A whole branch block, each line starting with `indent`.
std::string BranchText(const Branch *b, const std::string &indent);
// The keys of one object.
KeyList MaterialKeys(const Material *m);
KeyList BuoyKeys(const Buoy *b);
KeyList ConnectorKeys(const Connector *c);
KeyList AnchorKeys(const Anchor *a);
// An object entry: the name indented by four, then its keys by eight.
std::string ObjectEntryText(const std::string &name, const KeyList &keys);

// --- Text pieces ---

// A name written so that the model scanner reads it back as that name.
std::string ModelName(const std::string &name);
// A value of a VarExpr: its formula or table text, else its number.
std::string VarText(const VarExpr &v);
// A node distribution: "(n, fraction)" entries joined by blanks.
std::string DistributionText(const Distribution *dist, unsigned count);
// The node count a distribution sums to.
int DistributionNodes(const Distribution *dist, unsigned count);
// Keys as lines, each "<indent>key = value\n".
std::string KeyLines(const KeyList &keys, const std::string &indent);

// --- Merging a panel's text with carried keys ---

// The key a synonym stands for within a section of model text ("density"
// is "rho" in the environment, "x-input" is "x-wave", ...); lower case.
std::string CanonicalKey(const std::string &section, const std::string &key);
// The sections of model text as a panel writes it: a line that does not
// start with a blank is a heading; "key = value" lines below it are keys
// (canonical names). Other lines are ignored.
std::vector<TextSection> ParseSections(const std::string &text);
// The keys of section `name` in `sections` (empty when absent).
KeyList SectionKeys(const std::vector<TextSection> &sections, const std::string &name);
// The value of `key` in `keys`; null when absent.
const std::string *FindKey(const KeyList &keys, const std::string &key);
// Set `key` to `value` (replacing its value in place, or appending).
void SetKey(KeyList *keys, const std::string &key, const std::string &value);
// Remove `key`.
void RemoveKey(KeyList *keys, const std::string &key);
// Carried keys merged with a panel's: keys of `panel` that differ from
// `baseline` replace or add to `carried`; keys of `baseline` missing from
// `panel` are removed; unchanged panel keys leave `carried` as it is.
KeyList MergeKeys(const KeyList &carried, const KeyList &baseline, const KeyList &panel);

#endif
