/*
 * Counts one failed flow: its TCP or UDP failure counter, one fewer flow in flight, and the auth
 * or timeout counter its kind names. Does nothing without metrics.
 */
#include "client/client/flow_failure.h"

namespace quenvex::client {

void record_flow_failure(metrics::NetworkMetrics* metrics, bool is_tcp, FlowFailureKind kind) {
  if (!metrics) return;
  (is_tcp ? metrics->tcp_flow_failures : metrics->udp_flow_failures).fetch_add(1);
  metrics->decrement_flows_in_flight();
  if (kind == FlowFailureKind::VlessAuth) metrics->auth_failures.fetch_add(1);
  if (kind == FlowFailureKind::TimedOut) metrics->timeout_failures.fetch_add(1);
}

}  // namespace quenvex::client
