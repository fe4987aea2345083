// What the three programs' command lines have in common: messages under the short name, the
// pointer to --help, the version line.
#pragma once
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// getopt's complaints in one wording whatever the C library: glibc's, which the native programs have
// always printed (the WebAssembly build's library words them differently). getopt_long runs with
// opterr = 0 and an option string that starts with ':'; c is what it returned ('?' or ':'), and
// argv and optind are as it left them.
inline void ReportOptionError(std::FILE* out, const char* name, int c, char* const* argv,
                              const option* longOptions) {
  // The argument getopt stopped at: a long option moves past its word; a short one names itself.
  const char* word = optind > 0 ? argv[optind - 1] : "";
  bool isLong = std::strncmp(word, "--", 2) == 0 && word[2] != 0;
  std::string given = isLong ? std::string(word + 2) : std::string();
  std::string typed = given.substr(0, given.find('='));
  const option* byValue = nullptr;
  for (const option* o = longOptions; o->name; ++o)
    if (o->val == optopt && !std::strncmp(o->name, typed.c_str(), typed.size())) byValue = o;
  if (optopt != 0 && isLong && byValue) {
    if (c == ':') {
      std::fprintf(out, "%s: option '--%s' requires an argument\n", name, byValue->name);
    } else {
      std::fprintf(out, "%s: option '--%s' doesn't allow an argument\n", name, byValue->name);
    }
  } else if (optopt != 0) {
    if (c == ':') {
      std::fprintf(out, "%s: option requires an argument -- '%c'\n", name, optopt);
    } else {
      std::fprintf(out, "%s: invalid option -- '%c'\n", name, optopt);
    }
  } else {
    // An unknown name, or the start of several.
    std::string matches;
    int count = 0;
    for (const option* o = longOptions; o->name; ++o) {
      if (std::strncmp(o->name, typed.c_str(), typed.size()) != 0) continue;
      matches += std::string(" '--") + o->name + "'";
      ++count;
    }
    if (count > 1) {
      std::fprintf(out, "%s: option '--%s' is ambiguous; possibilities:%s\n", name, given.c_str(),
                   matches.c_str());
    } else {
      std::fprintf(out, "%s: unrecognized option '%s'\n", name, word);
    }
  }
}

// The usage error for what getopt_long returned: its complaint, then the pointer to --help.
inline int OptionError(const char* name, int c, char* const* argv, const option* longOptions) {
  ReportOptionError(stderr, name, c, argv, longOptions);
  return UsageError(name);
}
