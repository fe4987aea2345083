// Substitute Sound Blaster DSP: reset and presence answer, write status, speaker, direct 8-bit output.
#pragma once
#include <cstdint>

#include "devices/held_sample.h"

// Offsets from the base port.
inline constexpr uint16_t SbResetPort = 0x06;
inline constexpr uint16_t SbReadDataPort = 0x0A;
inline constexpr uint16_t SbWritePort = 0x0C;       // commands and data; reads: bit 7 set while busy
inline constexpr uint16_t SbReadStatusPort = 0x0E;  // bit 7 set while a byte waits on the read port
inline constexpr uint16_t SbLastPortOffset = SbReadStatusPort;  // a base port leaves room for it

inline constexpr uint8_t SbResetAnswer = 0xAA;
inline constexpr uint8_t SbCommandDirectOutput = 0x10;
inline constexpr uint8_t SbCommandSpeakerOn = 0xD1;
inline constexpr uint8_t SbCommandSpeakerOff = 0xD3;

struct SoundBlasterState {
  uint16_t basePort = 0;  // 0: no card
  bool resetHeld = false;
  bool speakerOn = false;     // off after power-on and after every reset
  uint8_t argumentsLeft = 0;  // of a command this substitute ignores
  // What the write port takes next: direct output at the sample rate (command 10h, then its sample)
  // looks at this alone.
  enum Takes : uint8_t {
    TakesCommand,
    TakesDirectSample,  // the sample of command 10h
    TakesOther,         // an ignored command's argument, or nothing while reset is held
  };
  Takes writeTakes = TakesCommand;
  uint8_t readData = 0xFF;
  bool readAvailable = false;
  uint8_t value = 0x80;  // the last direct-output sample
  uint64_t directSamples = 0;
  uint64_t resets = 0;
  HeldSample output;
  bool operator==(const SoundBlasterState&) const = default;
};
extern SoundBlasterState SoundBlaster;

// Installs the DSP at basePort (0: none) and attaches its output; PortBusError when a port is taken.
void SoundBlasterInstall(uint16_t basePort);
void SoundBlasterRemove();
