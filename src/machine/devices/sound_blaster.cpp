// Sound Blaster DSP substitute: the reset handshake, command bytes, and direct output taken when written.
#include "devices/sound_blaster.h"

#include <cstdlib>
#include <iterator>

#include "core/bus.h"
#include "rebuild.h"
#include "core/sound.h"

SoundBlasterState SoundBlaster;

namespace {

// The DSP's ports lie at base + 6 .. base + 0Eh (nothing of the GUS lies there).

HeldSampleSource Source(SoundBlaster.output);

// Argument bytes of the commands this substitute does not carry out, so that
// their arguments are not taken for commands.
uint8_t ArgumentBytes(uint8_t command) {
  switch (command) {
    case 0x38:  // MIDI byte out
    case 0x40:  // time constant
    case 0xE0:  // identification
    case 0xE2:
    case 0xE4:  // write test register
      return 1;
    case 0x14:  // 8-bit single-cycle DMA and its ADPCM forms
    case 0x16:
    case 0x17:
    case 0x24:
    case 0x41:  // output and input rate
    case 0x42:
    case 0x48:  // block size
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x80:  // silence
      return 2;
    default:
      return command >= 0xB0 && command <= 0xCF ? 3 : 0;  // 16-bit-card DMA: mode and length
  }
}

// What the speaker plays: the last sample, or silence (80h) while it is off.
uint8_t SpeakerSample() {
  return SoundBlaster.speakerOn ? SoundBlaster.value : uint8_t{0x80};
}

void ApplyLevel() {
  HeldSampleSet(SoundBlaster.output, SpeakerSample());
}

void ResetDsp() {
  SoundBlaster.speakerOn = false;
  SoundBlaster.command = 0;
  SoundBlaster.argumentsLeft = 0;
  SoundBlaster.value = 0x80;
  SoundBlaster.readData = SbResetAnswer;
  SoundBlaster.readAvailable = true;
  ++SoundBlaster.resets;
  ApplyLevel();
}

void WriteDspByte(uint8_t value) {
  SoundBlasterState& sb = SoundBlaster;
  if (sb.argumentsLeft > 0) {
    const bool sample = sb.command == SbCommandDirectOutput;
    if (--sb.argumentsLeft == 0) sb.command = 0;
    if (sample) {
      sb.value = value;
      ++sb.directSamples;
      ApplyLevel();  // last, so that the sample rate's path ends in a jump
    }
    return;
  }
  switch (value) {
    case SbCommandDirectOutput:
      sb.command = value;
      sb.argumentsLeft = 1;
      break;
    case SbCommandSpeakerOn:
    case SbCommandSpeakerOff:
      sb.speakerOn = value == SbCommandSpeakerOn;
      ApplyLevel();
      break;
    default:
      // Anything else is accepted and ignored, arguments included.
      sb.command = value;
      sb.argumentsLeft = ArgumentBytes(value);
      break;
  }
}

void WritePort(void*, uint16_t port, uint8_t value) {
  switch (static_cast<uint16_t>(port - SoundBlaster.basePort)) {
    case SbResetPort:
      // A 1 holds the DSP in reset; the 0 that follows ends it and AAh comes back.
      if (value & 1) {
        SoundBlaster.resetHeld = true;
      } else if (SoundBlaster.resetHeld) {
        SoundBlaster.resetHeld = false;
        ResetDsp();
      }
      break;
    case SbWritePort:
      if (!SoundBlaster.resetHeld) WriteDspByte(value);
      break;
    default:
      break;
  }
}

uint8_t ReadPort(void*, uint16_t port) {
  switch (static_cast<uint16_t>(port - SoundBlaster.basePort)) {
    case SbReadDataPort:
      SoundBlaster.readAvailable = false;
      return SoundBlaster.readData;
    case SbWritePort:
      // Direct output takes each byte at once: the write buffer is always ready.
      return 0x7F;
    case SbReadStatusPort:
      return static_cast<uint8_t>(SoundBlaster.readAvailable ? 0xFF : 0x7F);
    default:
      return 0xFF;
  }
}

struct RegisterPortOf {
  uint16_t offset;
  const char* name;
};
constexpr RegisterPortOf DspPorts[] = {
    {SbResetPort, "DSP reset"},
    {SbReadDataPort, "DSP read data"},
    {SbWritePort, "DSP write command/data"},
    {SbReadStatusPort, "DSP read-buffer status"},
};

}  // namespace

void SoundBlasterInstall(uint16_t basePort) {
  if (SoundBlaster.basePort) SoundBlasterRemove();
  Rebuild(SoundBlaster);
  if (basePort == 0 || basePort > 0xFFFF - SbLastPortOffset) return;
  PortRegistration ports[std::size(DspPorts)];
  for (size_t i = 0; i < std::size(DspPorts); ++i)
    ports[i] = {static_cast<uint16_t>(basePort + DspPorts[i].offset),
                {DspPorts[i].name, nullptr, ReadPort, WritePort, nullptr}};
  RegisterPortGroup(ports, std::size(ports));  // a refusal leaves the DSP uninstalled
  SoundBlaster.basePort = basePort;
  AttachSoundSource(&Source);
}

void SoundBlasterRemove() {
  if (!SoundBlaster.basePort) return;
  for (const RegisterPortOf& r : DspPorts)
    UnregisterPort(static_cast<uint16_t>(SoundBlaster.basePort + r.offset));
  DetachSoundSource(&Source);
  SoundBlaster.basePort = 0;
}

