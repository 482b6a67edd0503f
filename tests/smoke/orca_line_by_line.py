"""Starts Orca (its arguments are Orca's) with the text files it writes, its
debug log among them, written line by line: the screen reader test reads what
Orca has said from that log while Orca runs, and Orca leaves the file to a
buffer that, once nothing more happens, holds its last sentences for ever."""
import builtins
import runpy
import sys

real_open = builtins.open


def line_by_line(file, mode="r", buffering=-1, *args, **kwargs):
    if buffering == -1 and "b" not in mode and any(m in mode for m in "wax+"):
        buffering = 1
    return real_open(file, mode, buffering, *args, **kwargs)


builtins.open = line_by_line
sys.argv = ["/usr/bin/orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
