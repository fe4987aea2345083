// The running order's steps with where each begins in a run without keys, for hosts to show and seek by.
// Measured once from a trace of such a run and kept here, rather than derived at build time, so that a
// cross or WebAssembly build needs no native run of the program; a test checks it against a trace.
#include "driver/timeline.h"

namespace {
constexpr RunningOrderStep Steps[] = {
    {1, "countdown", 0, 77'080'000, false},
    {2, "countdown fade", 280, 4'732'793'651, false},
    {3, "title", 334, 5'644'897'142, false},
    {4, "flashes", 720, 12'075'628'107, false},
    {5, "clear before logo", 766, 12'847'890'107, true},
    {6, "logo", 767, 12'851'890'107, false},
    {7, "logo fade", 1300, 21'735'071'107, false},
    {8, "noise tunnel", 1354, 22'648'897'142, false},
    {9, "clear before plasma", 2270, 37'904'001'000, true},
    {10, "plasma", 2270, 37'908'001'000, false},
    {11, "clear before glyphs", 2900, 48'398'655'187, true},
    {12, "glyphs", 2900, 48'402'655'187, false},
    {13, "clear before blue tunnel", 3020, 50'399'191'687, true},
    {14, "blue tunnel", 3020, 50'403'960'687, false},
    {15, "clear before spiral", 3450, 57'575'429'571, true},
    {16, "spiral tunnel", 3450, 57'579'429'571, false},
    {17, "spiral fade", 4200, 70'074'229'571, false},
    {18, "greetings", 4255, 70'991'754'285, false},
    {19, "clear before credits", 4925, 82'150'086'285, true},
    {20, "credits", 4925, 82'154'855'285, false},
    {21, "clear before end word", 5100, 85'065'765'785, true},
    {22, "end word", 5100, 85'070'085'785, false},
    {23, "last picture", 7291, 121'585'239'085, false},
};
static_assert(sizeof Steps / sizeof Steps[0] == TimelineEndStep);
}  // namespace

const RunningOrder& TimelineRunningOrder() {
  static constexpr RunningOrder Order{Steps, sizeof Steps / sizeof Steps[0], TimelineEndStep,
                                      TimelineEndMark};
  return Order;
}
