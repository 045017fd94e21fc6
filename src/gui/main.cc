// varlo: the desktop application for the analysis of cable systems.
//
// Usage: varlo [toolkit options] [model.vlo | results.vrs]
#include <vector>

#include <gtk/gtk.h>

#include "gui/util.h"
#include "gui/window.h"

// Start the toolkit, build the main window and run until it is closed.
int main(int argc, char **argv) {
  std::vector<char *> args = FilterArguments(argc, argv);
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  char **vector = args.data();
  gtk_init(&count, &vector);
  BuildMainWindow(count, vector);
  gtk_main();
  return 0;
}
