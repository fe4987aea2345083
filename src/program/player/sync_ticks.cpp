// SyncTicks: the one value the timer interrupt shares with the foreground.
#include "player/player.h"
#include "program_record.h"

SharedInt32 SyncTicks;
static const ProgramRecordReset SyncTicksRegistration("SyncTicks", [] { SyncTicks.Reset(); });
