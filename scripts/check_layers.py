#!/usr/bin/env python3
"""Fail when a source file includes a header from a layer below its own.

The core is built in layers, each using only the layers above it:
  1 model, solver/error              (records, expressions, messages)
  2 leaf services                    (tension, expressions, buoyancy, waves, controllers)
  3 input, setup                     (reading and setting up a model)
  4 results                          (results files)
  5 solver numerics                  (relaxation, static and dynamic equations, resolvers)
  6 solver/driver                    (one run from model file to results file)
  7 front ends: cli, gui
  7 movie (the MPEG-1 encoder and the line-shape frames of movies, a
    library of its own that the front ends link)
Also: the core never includes a toolkit header nor cairo, only the chart
module includes GtkExtra, only the movie encoder includes the libav headers,
and only the desktop and the movie frames draw with cairo.

usage: check_layers.py SRC_DIR
"""
import os
import re
import sys

LEAF = {"solver/tension", "solver/expressions", "setup/buoyancy", "solver/waves",
        "solver/controller"}
CHART_MODULES = {"gui/plot", "gui/plotutil", "gui/chart"}
MOVIE_MODULES = {"movie/mpeg"}
CAIRO_MODULES = {"movie/render"}


def layer(module):
    """Layer number of a module given as 'dir/name' (no extension)."""
    d = module.split("/")[0]
    if module == "solver/error" or d == "model":
        return 1
    if module in LEAF:
        return 2
    if d in ("input", "setup"):
        return 3
    if d == "results":
        return 4
    if module == "solver/driver":
        return 6
    if d in ("solver", "viva"):
        return 5
    if d in ("cli", "gui", "movie"):
        return 7
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
    problems = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".cc", ".inc", ".l", ".y")):
                continue
            path = os.path.join(root, f)
            module = os.path.relpath(path, src).rsplit(".", 1)[0]
            mine = layer(module)
            if mine is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"{path}:{number}"
                    if target.startswith(("gtk/", "gdk/", "glib", "gdk-pixbuf/", "pango/")):
                        if mine < 7 or module.startswith("movie/"):
                            problems.append(f"{where}: {module} includes toolkit header {target}")
                    if target.startswith("cairo") and not (module.startswith("gui/")
                                                           or module in CAIRO_MODULES):
                        problems.append(f"{where}: only the desktop and the movie frames may "
                                        f"include {target}")
                    if target.startswith("gtkextra/") and module not in CHART_MODULES:
                        problems.append(f"{where}: only the chart module may include {target}")
                    if target.startswith(("libav", "libsw")) and module not in MOVIE_MODULES:
                        problems.append(f"{where}: only the movie encoder may include {target}")
                    if target.endswith(".h") and "/" in target:
                        theirs = layer(target.rsplit(".", 1)[0])
                        if theirs is not None and theirs > mine:
                            problems.append(f"{where}: layer {mine} ({module}) includes "
                                            f"{target} from layer {theirs}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
