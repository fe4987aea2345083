// The port answer: what the typed number makes of the GUS base port.
#include <gtest/gtest.h>

#include <string>

#include "driver/run_demo.h"
#include "board/machine.h"
#include "test_support.h"

namespace {

// Answers 1 to 4 become 0x200 + 0x10 * n, so 3 gives 0x230. Other numbers pass through unchanged,
// and text that is no number reads as 0, which gives port 0.
TEST(PortAnswer, OneToFourNameTheCardsPortsAndAnyOtherNumberIsThePort) {
  struct Case {
    const char* typed;
    int16_t port;
  } cases[] = {
      {"1\n", 0x210},   {"2\n", 0x220},    {"3\n", 0x230},   {"4\n", 0x240}, {" 4 \n", 0x240},
      {"560\n", 0x230}, {"$240\n", 0x240}, {"544\n", 0x220}, {"0\n", 0},     {"5\n", 5},
      {"-1\n", -1},     {"$210\n", 0x210}, {"x\n", 0},       {"2x\n", 0},    {"\n", 0},
  };
  for (const Case& c : cases) {
    TestMachine machine;
    std::string input = c.typed;
    size_t pos = 0;
    DosConsole console;
    console.write = [](std::string_view) {};
    console.flush = [] {};
    console.readChar = [&]() -> int {
      return pos < input.size() ? static_cast<unsigned char>(input[pos++]) : EOF;
    };
    SetDosConsole(console);
    EXPECT_EQ(PortFromAnswer(DosReadInteger()), c.port) << "typed " << c.typed;
    // The console's lambdas refer to this pass's input and pos, so they are replaced before those
    // go out of scope.
    SetDosConsole(DosConsole{});
  }
}

}  // namespace
