// Solving the page: the page written to a temporary model, run by the
// solution driver with a control window showing it.
//
// A solution (not a summary) opens the solution control window, whose sink
// shows the run's messages and progress and keeps the interface alive
// (pause and quit act during the solve); errors are also gathered and,
// when the run fails, shown in one message box naming the page's fields.
// A completed static run shows its line shape and tension charts and the
// tabulated results as the preferences ask. A dynamic run (a solution type
// "+ dynamics") shows its static answer in the table, then its progress in
// time: the time reached, the step size and iterations in the control
// window, each sample in the time-series charts and each snapshot in the
// snapshot charts; when it completes, the playback window replays its
// snapshots from the results file. A stop keeps what the run wrote (a save
// asked for is made from it) and closes the solution. The solution stays
// with its windows until the user quits it, another solution replaces it,
// or another model is opened. A save asked for during the run is made once
// the run has written its file. The temporary model file is removed when
// the driver returns; a failed run leaves no results file.
#ifndef VARLO_GUI_SOLVE_H
#define VARLO_GUI_SOLVE_H

// Solve the page (summary 0) or export its summary (1); 0 when
// the run completed. Refuses (1) on bad fields, or when the user cancels.
int SolvePage(int summary);

#endif
