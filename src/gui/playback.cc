// Playback window and movie export of snapshot charts. See playback.h.
#include "gui/playback.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/control.h"
#include "gui/dialog.h"
#include "gui/plot.h"
#include "gui/shell.h"
#include "gui/util.h"
#include "movie/mpeg.h"
#include "results/results.h"
#include "solver/error.h"

namespace {

// Plays the stored snapshots of a dynamic run in the solution's open snapshot charts and writes
// the same frames to a movie file. Timer ticks, step buttons and ShowFrame all go through
// ControlUpdatePlayback, which moves the frame counter on by one before it draws, so a caller that
// wants a given frame sets the counter one short of it. The snapshot is read into the solution's
// result arrays, and UpdateSpatialAnimation copies these into the charts. Export draws through the
// same arrays, so it stops the playback first and shows its frame again afterwards. Closing the
// playback window also closes a solution that has no control window.
constexpr int kRepeat = 3;  // pictures per frame: 24 / 3 = 8 frames a second
bool g_exporting = false;   // one export at a time

// A timer id of 0 means that playback is stopped. It is reset here so that a second call does not
// remove a source that is already gone.
void StopTimer(PlaybackWindow *pb) {
  if (pb->timer) g_source_remove(pb->timer);
  pb->timer = 0;
}

gboolean Tick(gpointer data) {
  PlaybackWindow *pb = static_cast<PlaybackWindow *>(data);
  ControlUpdatePlayback(pb->solution);
  // TRUE keeps the GLib timeout running; FALSE would end it after one frame and leave a stale id
  // in pb->timer.
  return TRUE;
}

// GLib fixes the interval when the timeout is added, so a new speed needs a new source. Removing
// the old one first keeps two timers from driving the same counter.
void StartTimer(PlaybackWindow *pb) {
  StopTimer(pb);
  pb->timer = g_timeout_add(pb->interval, Tick, pb);
}

void PlayToggled(GtkToggleToolButton *button, gpointer data) {
  PlaybackWindow *pb = static_cast<PlaybackWindow *>(data);
  if (gtk_toggle_tool_button_get_active(button)) {
    std::printf("starting playback\n");
    std::fflush(stdout);
    StartTimer(pb);
  } else {
    StopTimer(pb);
  }
}

void CloseClicked(GtkToolButton *, gpointer data) {
  closePlayback(static_cast<PlaybackWindow *>(data));
}
void SlowerClicked(GtkToolButton *, gpointer data) {
  speedDecr(static_cast<PlaybackWindow *>(data));
}
void FasterClicked(GtkToolButton *, gpointer data) {
  speedIncr(static_cast<PlaybackWindow *>(data));
}
void RevClicked(GtkToolButton *, gpointer data) { frameRev(static_cast<PlaybackWindow *>(data)); }
void FwdClicked(GtkToolButton *, gpointer data) { frameFwd(static_cast<PlaybackWindow *>(data)); }
gboolean DeleteEvent(GtkWidget *, GdkEvent *, gpointer data) {
  closePlayback(static_cast<PlaybackWindow *>(data));
  return TRUE;  // closePlayback has destroyed the window
}

GtkToolItem *Button(GtkWidget *bar, const char *stock, const char *tip, GCallback cb,
                    PlaybackWindow *pb) {
  GtkToolItem *item = gtk_tool_button_new_from_stock(stock);
  gtk_tool_item_set_tooltip_text(item, tip);
  g_signal_connect(item, "clicked", cb, pb);
  gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
  return item;
}

// Show frame `pb->frame` again (after an export drew others).
void ShowFrame(PlaybackWindow *pb) {
  pb->frame -= 1;
  // Frame 0 has no predecessor, so the counter goes to the last frame and the update wraps it
  // round: with 50 frames, 0 becomes -1, then 49, and the update's 50 wraps to 0.
  if (pb->frame < 0) pb->frame = pb->solution->results->nsteps - 1;
  ControlUpdatePlayback(pb->solution);
}

}  // namespace

PlaybackWindow *BuildPlayback(Solution *s) {
  if (!s || !s->results) return nullptr;
  // A solution has at most one playback window; asking again returns the one it has.
  if (s->playback) return s->playback;
  const Result *res = s->results;
  // Without frames spaced in time the window gets only its close button and a label, and the code
  // below does not set the play and step buttons.
  bool dynamic = res->dynamic && res->nsteps > 0 && res->snap_dt > 0;
  PlaybackWindow *pb = new PlaybackWindow;
  pb->solution = s;
  s->playback = pb;
  pb->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string title = std::string(dynamic ? "Playback control - " : "Display control - ") +
                      (s->problem ? s->problem->title : res->title);
  gtk_window_set_title(GTK_WINDOW(pb->window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(pb->window), dynamic ? 360 : 240, 32);
  g_signal_connect(pb->window, "delete_event", G_CALLBACK(DeleteEvent), pb);
  GtkWidget *box = gtk_hbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(pb->window), box);
  GtkWidget *bar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
  Button(bar, GTK_STOCK_CLOSE, "close", G_CALLBACK(CloseClicked), pb);
  if (dynamic) {
    pb->slower = Button(bar, GTK_STOCK_MEDIA_REWIND, "slower", G_CALLBACK(SlowerClicked), pb);
    pb->rev = Button(bar, GTK_STOCK_MEDIA_PREVIOUS, "one frame back", G_CALLBACK(RevClicked), pb);
    pb->play = gtk_toggle_tool_button_new_from_stock(GTK_STOCK_MEDIA_PLAY);
    gtk_tool_item_set_tooltip_text(pb->play, "play and stop");
    g_signal_connect(pb->play, "toggled", G_CALLBACK(PlayToggled), pb);
    gtk_toolbar_insert(GTK_TOOLBAR(bar), pb->play, -1);
    pb->fwd = Button(bar, GTK_STOCK_MEDIA_NEXT, "one frame on", G_CALLBACK(FwdClicked), pb);
    pb->faster = Button(bar, GTK_STOCK_MEDIA_FORWARD, "faster", G_CALLBACK(FasterClicked), pb);
  }
  gtk_box_pack_start(GTK_BOX(box), bar, TRUE, TRUE, 0);
  pb->label = gtk_label_new(dynamic ? "0.0" : "static only");
  PangoFontDescription *font =
      pango_font_description_from_string(dynamic ? "Courier 24" : "Courier 16");
  gtk_widget_modify_font(pb->label, font);
  pango_font_description_free(font);
  gtk_widget_set_size_request(pb->label, dynamic ? 120 : 160, 32);
  gtk_box_pack_start(GTK_BOX(box), pb->label, FALSE, FALSE, 0);
  gtk_widget_show_all(pb->window);
  return pb;
}

// Returns 0 when the playback window is up and 1 when there is nothing to play. Results opened
// here stay with the solution even if the checks that follow turn them down.
int ShowRunPlayback(Solution *s) {
  if (!s || s->static_only || s->snapshot_dt <= 0 || s->out_name.empty()) return 1;
  // Frames are shown in the snapshot charts: without one there is nothing
  // to play.
  bool charts = false;
  // Snapshot slots are numbered from 1 to 10, and a closed chart may still be in its slot, so both
  // the pointer and the flag are tested.
  for (int k = 1; k <= 10; ++k) charts = charts || (s->snapPlot[k] && !s->snapPlot[k]->closed);
  if (!charts) return 1;
  if (!s->results) s->results = OpenResultsFile(s->out_name.c_str(), 0, 1, 0, 0);
  if (!s->results || !s->results->dynamic || s->results->nsteps < 1) return 1;
  PlaybackWindow *pb = BuildPlayback(s);
  if (!pb) return 1;
  // The charts still show the run's last frame: start the playback at its
  // first, so that the label and the charts agree.
  ShowFrame(pb);
  return 0;
}

// Works through the button: a change of its state emits "toggled", and PlayToggled then starts or
// stops the timer. Setting the state it already has emits nothing, and a static display has no
// such button.
void playPlayback(PlaybackWindow *pb, int on) {
  if (!pb || !pb->play) return;
  gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(pb->play), on ? TRUE : FALSE);
}

void speedDecr(PlaybackWindow *pb) {
  if (!pb || pb->interval >= 1000) return;
  // Steps are 10 ms below 100 and 100 ms from there up, so 90 goes to 100 and 100 to 200. A
  // running timer is restarted to take up the new interval.
  pb->interval += pb->interval >= 100 ? 100 : 10;
  if (pb->timer) StartTimer(pb);
}

void speedIncr(PlaybackWindow *pb) {
  if (!pb || pb->interval <= 10) return;
  // The bound belongs to the small steps here, unlike in speedDecr, so that each undoes the other:
  // 200 goes to 100 and 100 to 90. The interval stops at 10, since 0 would fire without pause.
  pb->interval -= pb->interval <= 100 ? 10 : 100;
  if (pb->timer) StartTimer(pb);
}

void frameRev(PlaybackWindow *pb) {
  if (!pb || pb->timer || !pb->solution->results) return;
  // Two back, because the update adds one: frame 5 becomes 3 and shows 4. From frame 0 of 50 the
  // counter is set to 48 and shows 49, the last. Stepping is ignored while the timer runs.
  pb->frame = pb->frame == 0 ? pb->solution->results->nsteps - 2 : pb->frame - 2;
  ControlUpdatePlayback(pb->solution);
}

void frameFwd(PlaybackWindow *pb) {
  if (!pb || pb->timer) return;
  ControlUpdatePlayback(pb->solution);
}

void ControlUpdatePlayback(Solution *s) {
  // SolutionAlive comes first because the pointer may outlast its solution; the other tests read
  // through it.
  if (!SolutionAlive(s) || !s->playback || !s->results) return;
  PlaybackWindow *pb = s->playback;
  Result *res = s->results;
  if (res->nsteps < 1) return;
  pb->frame += 1;
  if (pb->frame >= res->nsteps) pb->frame = 0;
  // Time is counted from the first snapshot: frame 12 at a spacing of 0.25 shows 3.
  double t = pb->frame * res->snap_dt;
  char text[32];
  g_snprintf(text, sizeof text, "%g", t);
  gtk_label_set_text(GTK_LABEL(pb->label), text);
  // A frame that cannot be read (reported) shows the arrays as they are.
  ReadResultSnapshot(res, pb->frame, 1, res->lbs, res->ft);
  for (int slot = 1; slot <= 10; ++slot) {
    ChartDisplay *c = s->snapPlot[slot];
    if (c && !c->closed) UpdateSpatialAnimation(c, res, slot, t);
  }
}

void UpdateSpatialAnimation(ChartDisplay *c, const Result *res, int slot, double t) {
  if (!c || c->closed || !res) return;
  // The chart's arrays have a fixed capacity, so points beyond it are not drawn.
  int n = std::min(c->capacity, res->npoints);
  double *X = ChartX(c);
  std::vector<double> &Y = ChartY(c)[0];
  // Forces in pounds-force, whatever the units the file was read in.
  double per_lb = res->lbs ? 1.0 : kNewtonsPerPound;
  for (int i = 0; i < n; ++i) {
    // Slot 1 plots the line's shape, y against x. The other slots plot against s, and only slot 3
    // has values here, the first force array; the rest are drawn as zero. An array shorter than
    // npoints also gives zeros.
    if (slot == 1 && i < static_cast<int>(res->x.size()) && i < static_cast<int>(res->y.size())) {
      X[i] = res->x[i];
      Y[i] = res->y[i];
    } else {
      X[i] = i < static_cast<int>(res->s.size()) ? res->s[i] : 0;
      Y[i] =
          slot == 3 && i < static_cast<int>(res->force[0].size()) ? res->force[0][i] / per_lb : 0;
    }
  }
  if (slot == 1 && c->shape && n > 0) {
    // The ends move with the line; the connector marks of the static
    // shape would not, so they are left out while frames are shown.
    int top = std::clamp(res->main_points, 1, n) - 1;
    // The marks sit on the first point and the last main point. The clamp keeps that index inside
    // the copied points: 40 main points with n = 30 give index 29. It needs n of at least 1, hence
    // the test above.
    ChartSetShape(c, c->floor, c->has_surface, c->surface, {X[0], X[top]}, {Y[0], Y[top]}, {}, {});
  }
  char text[48];
  g_snprintf(text, sizeof text, "t=%g", t);
  UpdateChartAnimation(c, text);
}

void DestroyPlayback(Solution *s) {
  if (!s || !s->playback) return;
  PlaybackWindow *pb = s->playback;
  // The link is cleared before the window is destroyed, so that code reached from the destruction
  // finds no playback. The timer must also stop before the delete, as Tick holds the bare pointer.
  s->playback = nullptr;
  StopTimer(pb);
  if (pb->window) gtk_widget_destroy(pb->window);
  delete pb;
}

// Frees pb on every path, so the caller must not use it afterwards. If the solution is already
// gone, only the timer, window and record are left to release.
void closePlayback(PlaybackWindow *pb) {
  if (!pb) return;
  std::fprintf(stderr, "closePlayback\n");
  StopTimer(pb);
  Solution *s = pb->solution;
  // The result displays are closed while the solution still exists; CloseSolution has to come
  // last.
  if (SolutionAlive(s)) {
    CloseResultDisplays(s);
    if (s->controls) {
      DestroyPlayback(s);  // the control window owns the solution now
      return;
    }
    if (!s->out_name.empty()) std::fprintf(stderr, "playback closing - deleting output file\n");
    std::fprintf(stderr, "playback closing - freeing solution\n");
    DestroyPlayback(s);
    CloseSolution(s);
    return;
  }
  if (pb->window) gtk_widget_destroy(pb->window);
  delete pb;
}

void ExportResultMovie(ChartDisplay *chart) {
  if (!chart || chart->closed) return;
  GtkWidget *parent = chart->window;
  char *name = FilenameFromDialog("Export movie", parent, 1, &prev_file, "*.mpg", "movie files",
                                  nullptr, nullptr);
  if (!name) return;
  name = AddFilenameExtension(name, ".mpg");
  std::string path = name;
  g_free(name);
  std::string why;
  Solution *s = chart->solution;
  if (ExportChartMovie(chart, path.c_str(), &why) != 0) {
    MessageBox(("The movie was not exported: " + why).c_str(),
               chart->closed ? toplevel : chart->window, GTK_MESSAGE_ERROR);
    return;
  }
  if (SolutionAlive(s) && s->controls)
    ControlAppend(s->controls, ("movie written to " + path).c_str());
}

// Returns 0 when the movie is written, or 1 with the reason in `why`.
int ExportChartMovie(ChartDisplay *chart, const char *path, std::string *why) {
  Solution *s = chart ? chart->solution : nullptr;
  if (!chart || chart->closed || !SolutionAlive(s) || !s->results) {
    *why = "the chart has no results to export";
    return 1;
  }
  Result *res = s->results;
  if (!res->dynamic || res->nsteps < 1 || res->snap_dt <= 0) {
    *why = "a static solution has no frames to export";
    return 1;
  }
  int slot = 0;
  for (int k = 1; k <= 10; ++k)
    if (s->snapPlot[k] == chart) slot = k;
  if (!slot) {
    *why = "only snapshot charts export movies";
    return 1;
  }
  // The loop below runs GTK events, so the user can ask for a second export while the first is
  // still going on.
  if (g_exporting) {
    *why = "another movie is being exported";
    return 1;
  }
  g_exporting = true;
  // A timer left running would fire inside the event loop below and read another frame into the
  // arrays being exported.
  if (s->playback) playPlayback(s->playback, 0);
  Movie movie;
  int frames = 0, status = 0;
  // The order matters: the solution is checked before its slots are read, and the chart must still
  // be in its slot before its own flag is read.
  auto open = [&]() { return SolutionAlive(s) && s->snapPlot[slot] == chart && !chart->closed; };
  for (int frame = 0; frame < res->nsteps && open(); ++frame) {
    ReadResultSnapshot(res, frame, 1, res->lbs, res->ft);
    UpdateSpatialAnimation(chart, res, slot, frame * res->snap_dt);
    // Let the chart show the frame; the user may close it (or more) meanwhile.
    while (gtk_events_pending()) gtk_main_iteration();
    // Closing the chart midway ends the loop without an error: the frames added so far are kept as
    // a shorter movie.
    if (!open()) break;
    GdkPixbuf *pixbuf = ChartPixbuf(chart);
    if (!pixbuf) break;
    RgbImage image{gdk_pixbuf_get_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                   gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                   gdk_pixbuf_get_n_channels(pixbuf)};
    // The movie is opened only once a first picture exists, since its size comes from that
    // picture.
    if (frame == 0 && InitializeMovie(&movie, path, image.width, image.height) != 0) status = 1;
    // The film runs at a fixed rate whatever the snapshot spacing: 80 frames make 240 pictures, or
    // 10 seconds.
    if (!status && AddFrameToMovie(&movie, image, kRepeat) != 0) status = 1;
    // The pixels belong to the pixbuf, so it is released only after the frame has been added.
    g_object_unref(pixbuf);
    if (status) break;
    ++frames;
  }
  g_exporting = false;
  if (!status && frames == 0) {
    DiscardMovie(&movie);
    *why = "the chart was closed before its first frame";
    return 1;
  }
  if (!status && CloseMovie(&movie) != 0) status = 1;
  if (status) {
    *why = movie.why;
    DiscardMovie(&movie);
  }
  // The export left its last frame in the arrays and the chart, so the playback's own frame is
  // read and drawn again. Playback stays stopped.
  if (SolutionAlive(s) && s->playback && s->results) ShowFrame(s->playback);
  return status;
}
