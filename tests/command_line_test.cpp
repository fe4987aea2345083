// The programs' option errors: one wording whatever the C library (the native builds' glibc words,
// which the WebAssembly build's library would put differently).
#include "../apps/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const option LongOptions[] = {
    {"answer", required_argument, nullptr, 256}, {"stop-at", required_argument, nullptr, 257},
    {"scale", required_argument, nullptr, 258},  {"seconds", required_argument, nullptr, 's'},
    {"output", required_argument, nullptr, 'o'}, {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};

// The complaint for the first bad option in args, as a program would print it.
std::string Complaint(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  optind = 0;  // a full restart of getopt's scan, as for a new process
  opterr = 0;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  for (int c;
       (c = getopt_long(static_cast<int>(args.size()), argv.data(), ":o:qh", LongOptions, nullptr)) != -1;) {
    if (c == '?' || c == ':') {
      ReportOptionError(out, "prog", c, argv.data(), LongOptions);
      break;
    }
  }
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(CommandLine, OptionErrorsInGlibcsWords) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--bogus"}, "prog: unrecognized option '--bogus'\n"},
      {{"--bogus=3"}, "prog: unrecognized option '--bogus=3'\n"},
      {{"--s"}, "prog: option '--s' is ambiguous; possibilities: '--stop-at' '--scale' '--seconds'\n"},
      {{"--sc"}, "prog: option '--scale' requires an argument\n"},
      {{"--ans"}, "prog: option '--answer' requires an argument\n"},
      {{"--he=1"}, "prog: option '--help' doesn't allow an argument\n"},
      {{"-x"}, "prog: invalid option -- 'x'\n"},
      {{"-qx"}, "prog: invalid option -- 'x'\n"},
      {{"-s"}, "prog: invalid option -- 's'\n"},  // a long option's value, but not a short option
      {{"--answer=1", "-sq"}, "prog: invalid option -- 's'\n"},
      {{"-q", "-o"}, "prog: option requires an argument -- 'o'\n"},
      {{"--output"}, "prog: option '--output' requires an argument\n"},
      {{"-q", "--quiet", "file"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Complaint(c.args), c.said) << testing::PrintToString(c.args);
}

}  // namespace
