// The duplicates question: what to do with an object of an opened model
// whose name is already taken in a library.
//
// Answers: 1 rename this one, -1 rename this and every further clash, 2 use
// the library's object, -2 use the library's object for every further
// clash; closing the question gives the toolkit's close code (-4). A
// negative answer is remembered in `gfDuplicatePref` as its opposite (1, 2,
// or 4 for a closed question, which then acts as "use the library's object
// for all"), so the rest of the file is not asked again. The memory starts
// at 0 and is reset for every opened file.
#ifndef VARLO_GUI_DUPLICATES_H
#define VARLO_GUI_DUPLICATES_H

// Remembered answer for the file being merged; 0 when none.
extern int gfDuplicatePref;

// Answers of the question.
enum DuplicateAnswer {
  DuplicateRename = 1,
  DuplicateRenameAll = -1,
  DuplicateUseGlobal = 2,
  DuplicateUseGlobalAll = -2,
};

// Ask about the object `name` of kind `kind` ("Object", "Material", ...)
// over the main window; returns the answer or the close code.
int DuplicateDialog(const char *name, const char *kind);
// The answer to act on for a clash: the remembered one, else the question's
// (remembering a negative or closed answer as its opposite).
int DuplicateAnswerFor(const char *name, const char *kind);

#endif
