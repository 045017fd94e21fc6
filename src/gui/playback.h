// Playback of a solution's snapshots, and the movie export of its charts.
//
// A small window steps the snapshot charts of a dynamic solution through the
// snapshots of its results file (the solution's `results`), on a timer or by
// hand: close, slower, one frame back, play/stop (a toggle), one frame on,
// faster, and a label with the frame's time. Frames run 0 .. nsteps-1 and
// wrap around; frame k is at t = k snap_dt. The timer interval starts at
// 100 ms and moves in steps of 10 ms up to 100 and of 100 ms above, between
// 10 and 1000 ms. Stepping by hand works only while the timer is stopped.
// A static-only result gets a "Display control" window with only a close
// button and the label "static only".
//
// The window is built when a results file is opened and after a dynamic
// run with snapshot charts. Closing it closes the solution's charts and
// table; the solution itself goes with it unless its control window is
// still open (then that owns it). Closing the solution (CloseSolution)
// closes the playback window too.
//
// Each snapshot chart exports every frame as an MPEG-1 movie (its
// gtk-execute button): the chart is redrawn frame by frame and its canvas
// encoded 3 times per frame (24 pictures per second: 8 frames a second).
// The movie has the canvas size of the first frame; a chart resized during
// the export keeps the movie's size (later frames are scaled). Closing the
// chart ends the export with the frames so far; the movie file appears only
// when complete.
#ifndef VARLO_GUI_PLAYBACK_H
#define VARLO_GUI_PLAYBACK_H

#include <gtk/gtk.h>

#include <string>

#include "model/problem.h"

struct ChartDisplay;
struct Result;

// The playback window of a solution (its `playback`).
struct PlaybackWindow {
  GtkWidget *window = nullptr;
  GtkWidget *label = nullptr;   // the frame's time ("static only" for a static result)
  GtkToolItem *play = nullptr;  // the play/stop toggle (null for a static result)
  GtkToolItem *rev = nullptr, *fwd = nullptr, *slower = nullptr, *faster = nullptr;
  Solution *solution = nullptr;
  int frame = 0;       // the frame shown
  int interval = 100;  // timer interval, ms
  guint timer = 0;     // the running timer (0 when stopped)
};

// Build and show the playback window for the solution's `results`; the
// record is stored in the solution and returned (null without results).
PlaybackWindow *BuildPlayback(Solution *s);
// After a finished dynamic run with snapshots: read its results file back
// and build the playback window. 0, or 1 when there is nothing to play.
int ShowRunPlayback(Solution *s);
// Play (on) or stop: sets the play toggle, which starts or stops the timer.
void playPlayback(PlaybackWindow *pb, int on);
// Slower and faster: change the timer interval (restarting a running timer).
void speedDecr(PlaybackWindow *pb);
void speedIncr(PlaybackWindow *pb);
// One frame back or on, only while stopped.
void frameRev(PlaybackWindow *pb);
void frameFwd(PlaybackWindow *pb);
// Advance one frame (wrapping) and redraw the snapshot charts.
void ControlUpdatePlayback(Solution *s);
// Fill snapshot chart `slot` from the result's current snapshot and redraw
// it labelled "t=%g": slot 1 the line shape (x against height), slot 3 the
// tension (lbs) against s, other slots 0 against s.
void UpdateSpatialAnimation(ChartDisplay *chart, const Result *res, int slot, double t);
// Close the playback window (and what goes with it, see above).
void closePlayback(PlaybackWindow *pb);
// Destroy the playback window of `s` only (the solution is being closed).
void DestroyPlayback(Solution *s);

// Ask for a file ("Export movie") and export the chart's frames there.
void ExportResultMovie(ChartDisplay *chart);
// Export the chart's frames as `path`; 0, or 1 with the reason in `why`.
int ExportChartMovie(ChartDisplay *chart, const char *path, std::string *why);

#endif
