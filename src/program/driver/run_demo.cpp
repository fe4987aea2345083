// RunDemo: the program's life from the port prompt to the closing line.
#include "driver/run_demo.h"

#include "driver/resources.h"
#include "driver/timeline.h"
#include "player/player.h"
#include "program_face.h"
#include "program_record.h"
#include "vga/screen.h"

DemoState Demo;
PROGRAM_RECORD(Demo);

int16_t PortFromAnswer(int16_t answer) {
  switch (answer) {
    case 1:
      return 0x210;
    case 2:
      return 0x220;
    case 3:
      return 0x230;
    case 4:
      return 0x240;
    default:
      return answer;
  }
}

bool CoprocessorFitted() {
  // FNINIT, then FNSTSW over a word that is not 0: an empty socket stores nothing. A fitted one
  // reads back status 0 and FNINIT's control word.
  uint16_t status = 0x5A5A, control = 0;
  FpuInit();
  FpuStoreStatus(&status);
  if ((status & 0xFF) != 0) return false;
  FpuStoreControl(&control);
  return (control & 0x103F) == 0x003F;
}

namespace {
void AskForPort() {
  DosWriteLine("1 := 210");
  DosWriteLine("2 := 220");
  DosWriteLine("3 := 230");
  DosWriteLine("4 := 240");
  Demo.gusPort = PortFromAnswer(DosReadInteger());
}

void WriteModuleFile() {
  // No result is examined: a failure stays pending for the loader's query.
  DosAssign(Demo.moduleFile, ModuleFileName);
  DosRewrite(Demo.moduleFile, 1);
  DosBlockWrite(Demo.moduleFile, ModuleImage, ModuleImageSize);
  DosClose(Demo.moduleFile);
}
}  // namespace

int RunDemo() {
  // The 80-bit arithmetic of the scenes needs the co-processor; nothing else happens without it.
  if (!CoprocessorFitted()) {
    DosWriteLine("Numeric co-processor required");
    DosFlush();
    return 255;
  }
  AskForPort();
  WriteModuleFile();
  SetVideoMode(0x13);
  SelectDevice(DeviceGus, static_cast<uint16_t>(Demo.gusPort));
  LoadModule(ModuleFileName);
  StartPlayback(Demo.mixRateHz);
  try {
    MachineAllowQuit(true);
    RunTimeline();
  } catch (const QuitRequested&) {
    // Window closed or Ctrl+C: leave through the normal shutdown below.
  }
  MachineAllowQuit(false);
  StopPlayback();
  SetVideoMode(0x03);
  // Re-creating the file empties it; it stays open until the program ends.
  DosRewrite(Demo.moduleFile, 1);
  DosWrite("no time - no message");
  DosFlush();
  return 0;
}
