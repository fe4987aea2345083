// demo: the program in a window, with sound, on the real-time clock.
#include <getopt.h>

#include <cstdio>

#include "driver/run_demo.h"
#include "host/sdl_host.h"
#include "host_face.h"

namespace {
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: demo [options]\n"
               "  --no-coprocessor  a machine without a numeric co-processor\n"
               "  -h, --help        this text\n");
}
}  // namespace

int main(int argc, char** argv) {
  SdlHostOptions options;
  // The card sits where ULTRASND says, as DOS programs expect; 220h otherwise.
  options.gusBasePort = GusBasePortFromEnvironment();
  static const option longOptions[] = {{"no-coprocessor", no_argument, nullptr, 'n'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'n':
        options.coprocessor = false;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  if (optind < argc) {
    Usage(stderr);
    return 2;
  }
  return RunSdlHost(options, RunDemo);
}
