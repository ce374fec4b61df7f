// The six functions a host calls. Each catches everything: nothing unwinds
// into the host.
#include "quenvex/quenvex.h"

#include "ffi/c_text.h"
#include "ffi/context.h"
#include "ffi/envelope.h"
#include "ffi/requests.h"
#include "log/log.h"
#include "settings/core_settings.h"

using namespace quenvex;

extern "C" {

// Returns null when either text is null or not valid UTF-8, when make_context refuses the JSON or
// the user id, or when anything throws. The host owns a returned pointer and releases it with
// quenvex_context_free.
quenvex_context* quenvex_context_new_with_server_groups(const char* server_groups_json,
                                                        const char* user_id_hex) noexcept {
  try {
    // Logging is installed before the arguments are checked, so even a refused call sets it up.
    log::install_system_log();  // first call of the process, whatever its arguments
    auto json = ffi::utf8_text(server_groups_json);
    if (!json) return nullptr;
    auto user_id = ffi::utf8_text(user_id_hex);
    if (!user_id) return nullptr;
    // Settings are read from the process environment once, at creation; release hands ownership of
    // the context to the host.
    return ffi::make_context(*json, *user_id, settings::CoreSettings::from_environment()).release();
  } catch (...) {
    return nullptr;
  }
}

int32_t quenvex_context_set_vless_carrier(quenvex_context* context, const char* carrier) noexcept {
  // A null context is the only error. Any carrier text, including null or text that is not valid
  // UTF-8, still sets a carrier.
  if (context == nullptr) return QUENVEX_ERR_NULL_POINTER;
  try {
    auto name = ffi::utf8_text(carrier);
    context->carrier = ffi::carrier_from_name(name ? std::optional<std::string_view>(*name) : std::nullopt);
  } catch (...) {
    // If anything throws, the carrier falls back to HTTP/2, the same as when no name is given.
    context->carrier = ffi::carrier_from_name(std::nullopt);
  }
  return QUENVEX_OK;
}

int32_t quenvex_http_context_request_envelope(const quenvex_context* context, const char* method,
                                              const char* path, const uint8_t* body, size_t body_len,
                                              const char* header_lines, uint8_t force_quic,
                                              uint8_t** out_envelope, size_t* out_len) noexcept {
  try {
    // Any nonzero force_quic byte counts as true.
    return ffi::http_request_envelope(context,
                                      {.method = method,
                                       .path = path,
                                       .body = body,
                                       .body_len = body_len,
                                       .header_lines = header_lines,
                                       .force_quic = force_quic != 0},
                                      out_envelope, out_len, ffi::run_flat_out);
  } catch (...) {
    // Any exception is reported as QUENVEX_ERR_REQUEST_FAILED.
    return QUENVEX_ERR_REQUEST_FAILED;
  }
}

int32_t quenvex_quic_context_request_envelope(const quenvex_context* context, const char* path,
                                              const uint8_t* body, size_t body_len, uint8_t** out_envelope,
                                              size_t* out_len) noexcept {
  try {
    return ffi::quic_request_envelope(context, {.path = path, .body = body, .body_len = body_len},
                                      out_envelope, out_len, ffi::run_flat_out);
  } catch (...) {
    return QUENVEX_ERR_REQUEST_FAILED;
  }
}

// Pairs with write_envelope; the length is only used to skip a zero-length call.
void quenvex_api_bytes_free(uint8_t* envelope, size_t len) noexcept { ffi::free_envelope(envelope, len); }

// Deleting a null pointer does nothing, so freeing a null context is allowed.
void quenvex_context_free(quenvex_context* context) noexcept { delete context; }

}  // extern "C"
