// The picture hand-off of a live host: the machine thread captures each changed picture once, straight
// into a slot of a single-producer, single-consumer queue, with the machine time it is shown from; the
// window takes, at each refresh, the latest one whose time the listener has reached.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "host_face.h"

struct FrameQueue {
  // At 70 pictures a second, about 0.7 s: well beyond the pacing's lead.
  static constexpr uint32_t Slots = 48;
  std::unique_ptr<Frame[]> slots = std::make_unique<Frame[]>(Slots);
  std::atomic<uint64_t> published{0};  // frame n sits in slot n % Slots
  std::atomic<uint64_t> released{0};   // the consumer is done with the frames before this one
  uint64_t next = 0;                   // consumer: the first frame not yet taken
  // A seek starts a new stretch: the frames published before this one belong to the old one and are
  // never shown. The producer's first picture of a stretch is published even if it looks like the last.
  std::atomic<uint64_t> segmentFirst{0};
  bool publishNext = false;  // producer's
};

// Machine thread, where a seek's new stretch begins: what is still queued of the old one is dropped.
void FrameBeginSegment(FrameQueue& queue);

// Machine thread, at a retrace (MachineHost::OnRetrace): the display as it is now, shown from timeNs.
// Published only when it differs from the last picture published (the change test). False when the
// consumer has fallen so far behind that no slot is free.
bool FramePublish(FrameQueue& queue, uint64_t timeNs, uint64_t retraceIndex, uint32_t retraceCount);
// Consumer: the latest published frame shown from heardNs or earlier, when it is one not taken before;
// else null. It stays valid until the next call; those before it are given back.
const Frame* FrameTakeDue(FrameQueue& queue, uint64_t heardNs);
// Consumer: the machine time of the next frame not yet taken (NeverNs-like ~0 when there is none).
uint64_t FrameNextDueNs(const FrameQueue& queue);
