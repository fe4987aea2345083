// The live picture hand-off: one capture per changed picture, taken by machine time.
#include "host/frame_queue.h"

namespace {
bool SamePicture(const Frame& a, const Frame& b) {
  return a.mode == b.mode && a.pixels == b.pixels && a.dac == b.dac;
}
}  // namespace

bool FramePublish(FrameQueue& q, uint64_t timeNs, uint64_t retraceIndex, uint32_t retraceCount) {
  uint64_t p = q.published.load(std::memory_order_relaxed);
  // Full: the picture waits for the next retrace, which compares again with the last one published.
  if (p - q.released.load(std::memory_order_acquire) >= FrameQueue::Slots) return false;
  Frame& f = q.slots[p % FrameQueue::Slots];
  CaptureFrame(f);
  // Slot p - 1 holds the last picture published: the consumer only reads it, and the producer writes
  // it again only once it has wrapped round, after publishing others.
  if (p > 0 && !q.publishNext && SamePicture(f, q.slots[(p - 1) % FrameQueue::Slots])) return true;
  q.publishNext = false;
  f.timeNs = timeNs;
  f.retraceIndex = retraceIndex;
  f.retraceCount = retraceCount;
  q.published.store(p + 1, std::memory_order_release);
  return true;
}

namespace {
// Consumer: past the frames of a stretch that a seek left behind.
void SkipOldSegment(FrameQueue& q) {
  uint64_t first = q.segmentFirst.load(std::memory_order_acquire);
  if (q.next >= first) return;
  q.next = first;
  q.released.store(first, std::memory_order_release);
}
}  // namespace

void FrameBeginSegment(FrameQueue& q) {
  q.segmentFirst.store(q.published.load(std::memory_order_relaxed), std::memory_order_release);
  q.publishNext = true;
}

const Frame* FrameTakeDue(FrameQueue& q, uint64_t heardNs) {
  SkipOldSegment(q);
  uint64_t p = q.published.load(std::memory_order_acquire);
  const Frame* due = nullptr;
  uint64_t k = q.next;
  for (; k < p; ++k) {
    const Frame& f = q.slots[k % FrameQueue::Slots];
    if (f.timeNs > heardNs) break;
    due = &f;
  }
  if (!due) return nullptr;
  q.next = k;
  q.released.store(k - 1, std::memory_order_release);  // the one returned stays ours until the next call
  return due;
}

uint64_t FrameNextDueNs(const FrameQueue& q) {
  if (q.next < q.segmentFirst.load(std::memory_order_acquire)) return 0;  // the old stretch to drop now
  if (q.next >= q.published.load(std::memory_order_acquire)) return ~uint64_t{0};
  return q.slots[q.next % FrameQueue::Slots].timeNs;
}
