// Reading a model whose objects the libraries already hold: the same
// object (same name, category and values) is taken without a question; an
// object of the same name with other values still raises the duplicates
// question, so that neither version is lost silently.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/duplicates.h"
#include "gui/layout.h"
#include "gui/transfer.h"
#include "gui/objects.h"
#include "gui/util.h"
#include "gui/window.h"

#include "gui_test_support.h"

namespace {

const std::string kExample = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";

void EmptyLibraries() {
  for (const char *db : {"material.db", "buoy.db", "connect.db", "anchor.db"})
    std::remove(DatabasePath(db).c_str());
  for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
    ReloadObjectSheet(sheet);
}

int CountRole(const std::string &role) {
  int n = 0;
  for (const SeenDialog &d : g_seen) n += d.role == role;
  return n;
}

class DuplicatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    EmptyLibraries();
    gfDuplicatePref = 0;
    g_seen.clear();
    // "Use global" whenever the question comes.
    g_answer = [](GtkDialog *, const std::string &role) {
      return role == "duplicates" ? static_cast<int>(DuplicateUseGlobal)
                                  : static_cast<int>(GTK_RESPONSE_OK);
    };
  }
  void TearDown() override {
    g_answer = nullptr;
    gfDuplicatePref = 0;
    SetModelModified(0);
    NewModel(nullptr, 0, nullptr);
    EmptyLibraries();
  }
};

TEST_F(DuplicatesTest, TheSameObjectsAskNothingChangedOnesAsk) {
  // First open: the libraries were empty, the model's objects join them.
  ASSERT_EQ(OpenVarloFile(kExample.c_str(), 0), 0);
  EXPECT_EQ(CountRole("duplicates"), 0);
  // Again, unchanged: every object is already there as it is.
  g_seen.clear();
  ASSERT_EQ(OpenVarloFile(kExample.c_str(), 0), 0);
  EXPECT_EQ(CountRole("duplicates"), 0);

  // The same model with the chain's wet weight changed: that one object
  // is a real duplicate and is asked about, by name.
  std::ifstream in(kExample);
  std::stringstream text;
  text << in.rdbuf();
  std::string model = text.str();
  const std::string before = "d = 0.026  w = 32.4  wet = 28.2";
  std::size_t at = model.find(before);
  ASSERT_NE(at, std::string::npos);
  model.replace(at, before.size(), "d = 0.026  w = 32.4  wet = 30.0");
  std::string changed = TestHome() + "/changed-chain.vlo";
  std::ofstream(changed) << model;
  g_seen.clear();
  ASSERT_EQ(OpenVarloFile(changed.c_str(), 0), 0);
  ASSERT_EQ(CountRole("duplicates"), 1);
  for (const SeenDialog &d : g_seen) {
    if (d.role == "duplicates") {
      EXPECT_NE(d.text.find("'chain_13mm'"), std::string::npos);
    }
  }
}

}  // namespace
