// Sound Blaster DSP substitute: the reset handshake, command bytes, and direct output taken when written.
#include "devices/sound_blaster.h"

#include <cstdlib>
#include <iterator>

#include "core/bus.h"
#include "core/sound.h"
#include "rebuild.h"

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
  SoundBlaster.argumentsLeft = 0;
  SoundBlaster.writeTakes = SoundBlasterState::TakesCommand;
  SoundBlaster.value = 0x80;
  SoundBlaster.readData = SbResetAnswer;
  SoundBlaster.readAvailable = true;
  ++SoundBlaster.resets;
  ApplyLevel();
}

// Each register has its own handler: the write port takes a byte at every output sample.
void WriteReset(uint16_t, uint8_t value) {
  // A 1 holds the DSP in reset; the 0 that follows ends it and AAh comes back.
  if (value & 1) {
    SoundBlaster.resetHeld = true;
    SoundBlaster.writeTakes = SoundBlasterState::TakesOther;
  } else if (SoundBlaster.resetHeld) {
    SoundBlaster.resetHeld = false;
    ResetDsp();
  }
}

// A byte to the write port other than direct output's.
[[gnu::noinline]] void WriteCommandOrDataInGeneral(uint8_t value) {
  SoundBlasterState& sb = SoundBlaster;
  if (sb.resetHeld) return;
  if (sb.argumentsLeft > 0) {
    if (--sb.argumentsLeft == 0) sb.writeTakes = SoundBlasterState::TakesCommand;
    return;
  }
  switch (value) {
    case SbCommandDirectOutput:
      sb.writeTakes = SoundBlasterState::TakesDirectSample;
      break;
    case SbCommandSpeakerOn:
    case SbCommandSpeakerOff:
      sb.speakerOn = value == SbCommandSpeakerOn;
      ApplyLevel();
      break;
    default:
      // Anything else is accepted and ignored, arguments included.
      sb.argumentsLeft = ArgumentBytes(value);
      sb.writeTakes = sb.argumentsLeft > 0 ? SoundBlasterState::TakesOther : SoundBlasterState::TakesCommand;
      break;
  }
}

[[gnu::flatten]] void WriteCommandOrData(uint16_t, uint8_t value) {
  // Direct output at the sample rate, command 10h and then its sample, each by one check; the
  // rest, and a speaker change, the general way.
  SoundBlasterState& sb = SoundBlaster;
  if (sb.writeTakes == SoundBlasterState::TakesDirectSample) {
    sb.writeTakes = SoundBlasterState::TakesCommand;
    sb.value = value;
    ++sb.directSamples;
    return ApplyLevel();
  }
  if (sb.writeTakes == SoundBlasterState::TakesCommand && value == SbCommandDirectOutput) {
    sb.writeTakes = SoundBlasterState::TakesDirectSample;
    return;
  }
  WriteCommandOrDataInGeneral(value);
}

uint8_t ReadData(uint16_t) {
  SoundBlaster.readAvailable = false;
  return SoundBlaster.readData;
}

// Direct output takes each byte at once: the write buffer is always ready.
uint8_t ReadWriteStatus(uint16_t) {
  return 0x7F;
}

uint8_t ReadReadStatus(uint16_t) {
  return static_cast<uint8_t>(SoundBlaster.readAvailable ? 0xFF : 0x7F);
}

struct RegisterPortOf {
  uint16_t offset;
  const char* name;
  uint8_t (*in8)(uint16_t);
  void (*out8)(uint16_t, uint8_t);
};
constexpr RegisterPortOf DspPorts[] = {
    {SbResetPort, "DSP reset", nullptr, WriteReset},
    {SbReadDataPort, "DSP read data", ReadData, nullptr},
    {SbWritePort, "DSP write command/data", ReadWriteStatus, WriteCommandOrData},
    {SbReadStatusPort, "DSP read-buffer status", ReadReadStatus, nullptr},
};

}  // namespace

void SoundBlasterInstall(uint16_t basePort) {
  if (SoundBlaster.basePort) SoundBlasterRemove();
  Rebuild(SoundBlaster);
  if (basePort == 0 || basePort > 0xFFFF - SbLastPortOffset) return;
  PortRegistration ports[std::size(DspPorts)];
  for (size_t i = 0; i < std::size(DspPorts); ++i)
    ports[i] = {static_cast<uint16_t>(basePort + DspPorts[i].offset),
                {DspPorts[i].name, DspPorts[i].in8, DspPorts[i].out8, nullptr}};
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
