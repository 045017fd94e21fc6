#!/usr/bin/env python3
"""Read a MAT-file with scipy and print what it holds, for the tests.

    matlab_check.py FILE.mat

One line per variable, in file order:
    name,rows,columns,v1,v2,...
with the values in column-major order (all rows of column 1 first), each
printed with 17 significant digits. The first line is the MAT-file version
scipy found ("version,4"). Exit status 1 with a message when scipy cannot
read the file.
"""
import sys

import scipy.io


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: matlab_check.py FILE.mat\n")
        return 2
    name = sys.argv[1]
    try:
        major, _ = scipy.io.matlab.matfile_version(name)
        names = scipy.io.whosmat(name)
        data = scipy.io.loadmat(name)
    except Exception as e:  # any refusal by the reader fails the test
        sys.stderr.write("matlab_check: %s: %s\n" % (name, e))
        return 1
    print("version,%d" % (4 if major == 0 else major))
    for var, shape, cls in names:
        if cls != "double":
            sys.stderr.write("matlab_check: %s is %s, not double\n" % (var, cls))
            return 1
        a = data[var]
        rows, cols = a.shape
        values = a.flatten(order="F")
        fields = [var, str(rows), str(cols)] + ["%.17g" % v for v in values]
        print(",".join(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main())
