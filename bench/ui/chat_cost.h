#pragma once
// The chat page over a large stored conversation: how long it takes to open
// to its last message, and what a frame of scrolling through it costs.
#include <QSize>

namespace quenvex::bench {

struct ChatCost {
  int stored = 0;
  int shown = 0;            // messages the page loaded (the store gives the newest 200)
  double shownMs = 0;       // push to the first frame painted with the history laid out
  double atLastMs = 0;      // push to the list resting on its last message
  int frames = 0;           // scrolling frames measured
  double meanFrameMs = 0;   // one scroll step and its repaint
  double worstFrameMs = 0;
};

ChatCost measureChat(int stored, QSize size);

}  // namespace quenvex::bench
