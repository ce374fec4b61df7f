/* Quenvex network core: the C interface a host calls.
 *
 * A host creates a context from the server-groups JSON and a VLESS user id,
 * optionally sets the carrier, sends API requests through it and frees it.
 * Each request runs to completion on the calling thread (at most 45 s) and
 * answers with a reply envelope: the HTTP status as a big-endian 16-bit
 * number followed by the response body. The envelope belongs to the caller
 * until it is handed back, with its length, to quenvex_api_bytes_free.
 *
 * Strings are NUL-terminated UTF-8 and are read only during the call. No
 * function lets an exception or a signal escape into the host. A context may
 * serve several requests but must not be used from two threads at once. */
#ifndef QUENVEX_QUENVEX_H
#define QUENVEX_QUENVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUENVEX_NOEXCEPT noexcept
extern "C" {
#else
#define QUENVEX_NOEXCEPT
#endif

/* Result codes of the functions that return one. On every code other than
 * QUENVEX_OK the out pointer and out length keep the caller's values. */
#define QUENVEX_OK 0
#define QUENVEX_ERR_NULL_POINTER (-1)     /* context, out pointer or out length is NULL */
#define QUENVEX_ERR_INVALID_ARGUMENT (-2) /* method/path NULL or not UTF-8; body NULL with a length */
#define QUENVEX_ERR_RUNTIME (-3)          /* the request's runtime could not be built */
#define QUENVEX_ERR_REQUEST_FAILED (-4)   /* the request failed (logged) */
#define QUENVEX_ERR_TIMED_OUT (-5)        /* the request did not finish within 45 s (logged) */

typedef struct quenvex_context quenvex_context;

/* A new context, or NULL when an argument is NULL, not UTF-8, the JSON is
 * rejected or the user id is not 32 hexadecimal digits. The first call in the
 * process installs the core's system-log logger. Starts on the HTTP/2
 * carrier. */
quenvex_context* quenvex_context_new_with_server_groups(const char* server_groups_json,
                                                        const char* user_id_hex) QUENVEX_NOEXCEPT;

/* "quic" in any letter case selects the QUIC carrier; anything else,
 * NULL included, selects HTTP/2. Applies to later requests. Returns
 * QUENVEX_OK, or QUENVEX_ERR_NULL_POINTER for a NULL context. */
int32_t quenvex_context_set_vless_carrier(quenvex_context* context, const char* carrier) QUENVEX_NOEXCEPT;

/* One HTTPS/1.1 request to the API origin through a tunnel. `body` may be
 * NULL when `body_len` is 0. `header_lines` ("Name: value" lines separated
 * by CRLF) may be NULL. A non-zero `force_quic` sends the request's tunnel
 * over the QUIC carrier whatever the context's carrier; DNS follows the
 * context's carrier. Any HTTP status is a success. */
int32_t quenvex_http_context_request_envelope(const quenvex_context* context, const char* method,
                                              const char* path, const uint8_t* body, size_t body_len,
                                              const char* header_lines, uint8_t force_quic,
                                              uint8_t** out_envelope, size_t* out_len) QUENVEX_NOEXCEPT;

/* One framed request and response over QUIC through a UDP tunnel to the API
 * origin. Arguments as above. */
int32_t quenvex_quic_context_request_envelope(const quenvex_context* context, const char* path,
                                              const uint8_t* body, size_t body_len, uint8_t** out_envelope,
                                              size_t* out_len) QUENVEX_NOEXCEPT;

/* Releases an envelope; NULL or a length of 0 does nothing. */
void quenvex_api_bytes_free(uint8_t* envelope, size_t len) QUENVEX_NOEXCEPT;

/* Releases a context; NULL does nothing. It must be the last call on it. */
void quenvex_context_free(quenvex_context* context) QUENVEX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUENVEX_QUENVEX_H */
