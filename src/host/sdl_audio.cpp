// SDL audio driver: the device's callback plays a live host's ring.
#include "host/sdl_audio.h"

#include <SDL.h>

#if defined(DEMO_SDL_LOADED_LATE)
#include <dlfcn.h>
#endif

#include "host_face.h"

namespace {
// SDL's audio calls, through one table: linked in (the window), or looked up when the device opens.
struct SdlAudioCalls {
  decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&SDL_GetError) getError = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
};

#if defined(DEMO_SDL_LOADED_LATE)
// zendel-modplay writes files more often than it plays: SDL, and the fifty-odd libraries it brings
// (sound servers, X11, Wayland), load when the speakers open, not at every start (about 9 ms and ten
// million instructions of relocation each time).
constexpr const char* SdlLibrary = "libSDL2-2.0.so.0";
SdlAudioCalls Calls;

bool LoadSdl(std::string& error) {
  if (Calls.initSubSystem) return true;
  void* library = dlopen(SdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = why ? why : std::string("cannot load ") + SdlLibrary;
    return false;
  }
  SdlAudioCalls found;
  const char* missing = nullptr;
  auto bind = [&](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    if (!call && !missing) missing = name;
  };
  bind(found.initSubSystem, "SDL_InitSubSystem");
  bind(found.quitSubSystem, "SDL_QuitSubSystem");
  bind(found.getError, "SDL_GetError");
  bind(found.openAudioDevice, "SDL_OpenAudioDevice");
  bind(found.pauseAudioDevice, "SDL_PauseAudioDevice");
  bind(found.closeAudioDevice, "SDL_CloseAudioDevice");
  if (missing) {
    error = std::string(SdlLibrary) + " has no " + missing;
    dlclose(library);
    return false;
  }
  Calls = found;  // the library stays loaded for the rest of the run
  return true;
}
#else
const SdlAudioCalls Calls{SDL_InitSubSystem,   SDL_QuitSubSystem,    SDL_GetError,
                          SDL_OpenAudioDevice, SDL_PauseAudioDevice, SDL_CloseAudioDevice};

bool LoadSdl(std::string&) {
  return true;
}
#endif

SDL_AudioDeviceID Device = 0;
bool SubsystemUp = false;

void AudioCallback(void* userdata, Uint8* stream, int bytes) {
  LiveSoundTake(*static_cast<LiveSound*>(userdata), reinterpret_cast<int16_t*>(stream),
                static_cast<size_t>(bytes) / 4, LiveSteadyNowNs());
}
}  // namespace

bool SdlAudioInit(std::string& error) {
  if (!LoadSdl(error)) return false;
  if (Calls.initSubSystem(SDL_INIT_AUDIO) != 0) {
    error = Calls.getError();
    return false;
  }
  SubsystemUp = true;
  return true;
}

bool SdlAudioOpen(LiveSound& sound, int bufferFrames, std::string& error) {
  SDL_AudioSpec want{}, got{};
  want.freq = static_cast<int>(HostAudioRateHz);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = AudioCallback;
  want.userdata = &sound;
  // The stream is the machine's own: SDL converts to the device's format, not the other way round.
  Device = Calls.openAudioDevice(nullptr, 0, &want, &got, 0);
  if (!Device) {
    error = Calls.getError();
    return false;
  }
  LiveSoundInit(sound, got.samples ? got.samples : static_cast<uint32_t>(bufferFrames));
  SDL_AudioDeviceID device = Device;
  auto pause = Calls.pauseAudioDevice;
  sound.startDevice = [device, pause] { pause(device, 0); };
  return true;
}

void SdlAudioClose() {
  if (Device) Calls.closeAudioDevice(Device);
  Device = 0;
  if (SubsystemUp) Calls.quitSubSystem(SDL_INIT_AUDIO);
  SubsystemUp = false;
}
