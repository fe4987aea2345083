// Termination signals turned into a quit request for the machine.
#include "host/shutdown_signals.h"

#include <signal.h>

#include <atomic>

#include "host_face.h"

namespace {

volatile sig_atomic_t Received = 0;
std::atomic<bool> EndAtOnce{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void OnShutdownSignal(int sig) {
  if (Received || EndAtOnce.load()) {
    // Blocked until the handler returns; then the default action ends the process.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  Received = sig;
  MachineRequestQuitFromSignal();  // an atomic store: safe here
}

}  // namespace

void InstallShutdownSignals(std::initializer_list<int> signals) {
  for (int sig : signals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    for (int other : signals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

void SetShutdownSignalsEndAtOnce(bool atOnce) {
  EndAtOnce = atOnce;
  // A signal that came just before the read began still ends the process now.
  if (atOnce && Received) {
    int sig = Received;
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

int ShutdownSignal() {
  return Received;
}

int ExitCodeAfterSignal(int code) {
  return Received ? 128 + Received : code;
}
