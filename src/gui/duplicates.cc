// The duplicates question and its per-file memory.
#include "gui/duplicates.h"

#include <gtk/gtk.h>

#include "gui/dialog.h"
#include "gui/shell.h"

// Asks what to do about a name clash and keeps the answers meant for all. DuplicateAnswerFor
// returns the remembered answer if there is one and otherwise asks through DuplicateDialog, so a
// nonzero value here silences the question.
int gfDuplicatePref = 0;

int DuplicateDialog(const char *name, const char *kind) {
  GtkWidget *dialog = gtk_message_dialog_new(
      toplevel ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE,
      "%s named '%s' already exists in the global database. Would you like to rename this "
      "local version or use the version in the database?",
      kind, name);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Rename", DuplicateRename, "Rename all",
                         DuplicateRenameAll, "Use global", DuplicateUseGlobal,
                         "Use global for all", DuplicateUseGlobalAll, nullptr);
  int answer = RunModalDialog(GTK_DIALOG(dialog), "duplicates");
  gtk_widget_destroy(dialog);
  return answer;
}

int DuplicateAnswerFor(const char *name, const char *kind) {
  if (gfDuplicatePref != 0) return gfDuplicatePref;
  int answer = DuplicateDialog(name, kind);
  // Rename all (-1) is stored as 1: this call returns -1, later ones 1.
  if (answer < 0) gfDuplicatePref = -answer;
  return answer;
}
