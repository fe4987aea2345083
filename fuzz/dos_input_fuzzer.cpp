// Fuzz target: the text a user or the environment hands the machine. Any bytes as console input to
// the DOS whole-number read (line after line until the input ends), and as the ULTRASND, BLASTER and
// port settings. Besides crashes it checks what the readers promise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host_face.h"

namespace {

std::string_view Input;
size_t InputPos = 0;

int ReadInputChar() {
  return InputPos < Input.size() ? static_cast<unsigned char>(Input[InputPos++]) : EOF;
}

// A failed promise is a finding: stop here so the fuzzer keeps the input.
void Check(bool promise) {
  if (!promise) __builtin_trap();
}

void ReadEveryNumber() {
  InputPos = 0;
  size_t reads = 0;
  while (InputPos < Input.size()) {
    size_t before = InputPos;
    DosReadInteger();
    int error = DosIoResult();
    Check(error == 0 || error == IoInvalidNumber);
    // Every read uses up at least one character (the rest of its line goes with it), so the
    // dialogue can never stall on the same input.
    Check(InputPos > before);
    Check(++reads <= Input.size());
  }
  // At the end of the input: 0 and the error, without reading past it.
  Check(DosReadInteger() == 0 && DosIoResult() == IoInvalidNumber);
}

void ParseSettings() {
  std::string text(Input.substr(0, Input.find('\0')));
  uint16_t port = 0;
  if (ParseHexPort(Input, port)) {
    // One to four hexadecimal digits, not zero: the port reads back as it was written.
    Check(port != 0 && Input.size() >= 1 && Input.size() <= 4);
    uint16_t again = 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", port);
    Check(ParseHexPort(hex, again) && again == port);
  }
  port = 0;
  if (ParseUltrasndPort(text.c_str(), port)) Check(port != 0);
  port = 0;
  if (ParseBlasterPort(text.c_str(), port)) Check(port != 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  MachineInit(config);
  DosConsole console;
  console.write = [](std::string_view) {};
  console.flush = [] {};
  console.readChar = ReadInputChar;
  SetDosConsole(console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input = std::string_view(reinterpret_cast<const char*>(data), size);
  ReadEveryNumber();
  ParseSettings();
  return 0;
}
