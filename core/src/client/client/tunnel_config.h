#pragma once
// What every caller hands to open_tunnel.
#include <chrono>
#include <memory>
#include <optional>

#include "client/client/server_selector.h"
#include "metrics/network_metrics.h"
#include "proxy/vless/vless.h"
#include "rate_limit/rate_limiter.h"
#include "transport/quic/carrier_setting.h"

namespace quenvex::client {

using CarrierKind = transport::quic::CarrierKind;
using CarrierSetting = transport::quic::CarrierSetting;
using ProtectHook = transport::quic::ProtectHook;
using proxy::vless::VlessCommand;

struct TunnelConfig {
  // Limit of the TCP connect of a fresh carrier connection; none = no limit.
  std::optional<runtime::Duration> connect_timeout;
  std::shared_ptr<ServerSelector> selector;
  proxy::vless::UserId user_id{};
  std::shared_ptr<metrics::NetworkMetrics> metrics;
  std::shared_ptr<rate_limit::RateLimiter> rate_limiter;
  ProtectHook protect_socket;
  // The carrier as the context holds it (DNS through a tunnel follows it).
  CarrierSetting configured_carrier;
  // The carrier open_tunnel follows.
  CarrierSetting carrier;

  const runtime::Environment& env() const { return selector->env(); }
};

}  // namespace quenvex::client
