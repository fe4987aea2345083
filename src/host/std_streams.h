// The standard descriptors of a program that writes files: held from the start, and standard output
// checked at its last flush and close.
#pragma once

// Call first in main. A closed descriptor 0, 1 or 2 is opened on /dev/null, read-only, before any
// output file is opened: no file may get number 1 and take in the console's text, and a write to a
// stream that was closed still fails, as it would have. At exit standard output is flushed and closed;
// when that or an earlier write to it failed, "NAME: cannot write standard output: REASON" goes to
// stderr and the process ends with status 1.
void HoldStandardStreams(const char* programName);
