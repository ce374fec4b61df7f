/* The boundary between the host executable and libApp.so: plain C, so that
 * only encoded messages and one opaque widget pointer cross it. The library
 * exports one function, QUENVEX_APP_ENTRY_SYMBOL, that returns its table. */
#ifndef QUENVEX_ENGINE_APP_INTERFACE_H
#define QUENVEX_ENGINE_APP_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

/* A C header: typedefs and (void) stay as C has them. */
/* NOLINTBEGIN(modernize-use-using, modernize-redundant-void-arg) */
#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a field of either struct changes meaning or place. */
#define QUENVEX_APP_INTERFACE_VERSION 1u
#define QUENVEX_APP_ENTRY_SYMBOL "quenvex_app_entry"

/* Receives the encoded reply (empty: not implemented). Called exactly once per
 * send, on the main thread, from the event loop; `reply` lives for the call. */
typedef void (*QuenvexReplyFunction)(void* reply_context, const uint8_t* reply, size_t reply_size);

/* What the host lends the application: sending encoded bytes on a channel. */
typedef struct QuenvexHostMessenger {
  void* context;
  void (*send)(void* context, const char* channel, const uint8_t* message, size_t message_size,
               QuenvexReplyFunction on_reply, void* reply_context);
} QuenvexHostMessenger;

typedef struct QuenvexAppInterface {
  uint32_t version; /* QUENVEX_APP_INTERFACE_VERSION of the library's build */
  /* Returns the root QWidget* (as void*), which the host's window then owns.
   * `messenger` stays valid until shut_down. */
  void* (*create_root_widget)(const QuenvexHostMessenger* messenger);
  /* Called after the root widget is gone and before the application object is. */
  void (*shut_down)(void);
} QuenvexAppInterface;

typedef const QuenvexAppInterface* (*QuenvexAppEntryFunction)(void);

#ifdef __cplusplus
}
#endif
/* NOLINTEND(modernize-use-using, modernize-redundant-void-arg) */

#endif
