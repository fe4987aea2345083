// What the three programs' command lines have in common: messages under the short name, the
// pointer to --help, the version line.
#pragma once
#include <cstdio>

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

// A wrong command line: getopt (or the caller) has said what was wrong; exit status 2.
inline int UsageError(const char* name) {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", name);
  return 2;
}

inline int PrintVersion(const char* name) {
  std::printf("%s %s\n", name, DEMO_VERSION);
  return 0;
}

// Arguments left after the options, where a program takes none.
inline bool StrayArgument(int argc, char** argv, int first, const char* name) {
  if (first >= argc) return false;
  std::fprintf(stderr, "%s: unexpected argument '%s'\n", name, argv[first]);
  return true;
}
