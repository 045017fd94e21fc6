// Helpers shared by the desktop tests; defined in gui_main_test.cc, whose
// main() gives the test binary a fresh HOME before the toolkit starts.
#ifndef VARLO_TESTS_GUI_TEST_SUPPORT_H
#define VARLO_TESTS_GUI_TEST_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// A modal dialog the code under test ran: its role and its text.
struct SeenDialog {
  std::string role;
  std::string text;
};
// Every dialog run since the list was last cleared.
extern std::vector<SeenDialog> g_seen;
// The answer given to the next dialogs (null: the dialog's default).
extern std::function<int(GtkDialog *, const std::string &)> g_answer;
// The temporary HOME of this test run.
std::string TestHome();
// Handle every pending toolkit event.
void PumpEvents();
// Fill a file chooser with `folder`/`name`, waiting (a few seconds at
// most) until the chooser has loaded the folder: it does so in the
// background, and a busy machine may not have it after one round of events.
void FillFileChooser(GtkDialog *d, const std::string &folder, const char *name);
// Build the main window once for the whole run.
void EnsureMainWindow();
// Save a PNG of `widget` under the build folder's test-artifacts/.
GdkPixbuf *SaveScreenshot(GtkWidget *widget, const std::string &name);
// Number of distinct colours in a picture (a blank window has one or two).
int DistinctColours(GdkPixbuf *pixbuf);

// Run a program (no shell) with `args`, the environment `env` ("NAME=value"
// entries replacing or adding to this process's), standard input from
// `stdin_path` and standard output to `stdout_path` when given. Returns its
// exit status, or -1 when it could not run or did not exit.
inline int RunProcess(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = {},
                      const char *stdin_path = nullptr, const char *stdout_path = nullptr) {
  extern char **environ;
  std::vector<std::string> vars;
  for (char **e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string &n : env)
      replaced = replaced || v.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
    if (!replaced) vars.push_back(v);
  }
  for (const std::string &n : env) vars.push_back(n);
  std::vector<char *> argv, envp;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string &v : vars) envp.push_back(const_cast<char *>(v.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_path) posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
  if (stdout_path)
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
