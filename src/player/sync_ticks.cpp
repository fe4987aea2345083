// SyncTicks: the one value the timer interrupt shares with the foreground.
#include "player/player.h"

SharedInt32 SyncTicks;
