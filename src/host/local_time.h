// The local time of day and date, as a live host starts the machine's DOS clock with.
#pragma once
#include "host_face.h"

DosTime LocalTimeNow(DosDate& date);
