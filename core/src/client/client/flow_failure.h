#pragma once
// Counting a failed tunnel attempt in the shared metrics.
#include "metrics/network_metrics.h"

namespace quenvex::client {

// What the counters need to know of a tunnel error.
enum class FlowFailureKind {
  VlessAuth,  // the server refused the user id
  TimedOut,   // an I/O error of kind "timed out"
  Other,
};

void record_flow_failure(metrics::NetworkMetrics* metrics, bool is_tcp, FlowFailureKind kind);

}  // namespace quenvex::client
