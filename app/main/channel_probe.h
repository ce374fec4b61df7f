/* A test-only export of libApp.so: makes one call from the application's side
 * on a channel, through the same MethodChannel the screens use, and hands the
 * answer back re-encoded as a reply envelope (empty: not implemented) with
 * whether the answer arrived on the main thread. The host's tests drive the
 * real library with it; the program never calls it. */
#ifndef QUENVEX_APP_CHANNEL_PROBE_H
#define QUENVEX_APP_CHANNEL_PROBE_H

#include <stddef.h>
#include <stdint.h>

/* A C header: typedefs and (void) stay as C has them. */
/* NOLINTBEGIN(modernize-use-using, modernize-redundant-void-arg) */
#ifdef __cplusplus
extern "C" {
#endif

#define QUENVEX_APP_CHANNEL_PROBE_SYMBOL "quenvex_app_channel_probe"

typedef void (*QuenvexProbeAnswer)(void* context, const uint8_t* reply, size_t reply_size, int on_main_thread);

/* `encoded_arguments` is one value in the standard codec. Returns 0 when the
 * call was sent, -1 when the application has not started. */
typedef int (*QuenvexChannelProbe)(const char* channel, const char* method, const uint8_t* encoded_arguments,
                                   size_t arguments_size, QuenvexProbeAnswer on_answer, void* context);

#ifdef __cplusplus
}
#endif
/* NOLINTEND(modernize-use-using, modernize-redundant-void-arg) */

#endif
