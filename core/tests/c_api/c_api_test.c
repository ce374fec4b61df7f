/* The C interface from C: this file includes nothing of the core but its
 * public header, is compiled as C11 with warnings as errors, and links the
 * core library. With the test node's port file as its argument it sends
 * API requests through the node (fixture "test_node") to nginx; the API
 * host and the extra CA come from the environment as for any host. */
#include <quenvex/quenvex.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* CHECK records failures without stopping; main turns the count into the exit status. */
static int failures = 0;

/* The do/while(0) wrapper makes the macro a single statement, so it can follow an unbraced if. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static const char kUser[] = "0123456789abcdef0123456789abcdef";
static const char kKey[] = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0";

/* A request's code; on success its status and body (NUL-terminated copy). */
struct reply {
  /* The call's return code; the other fields are filled only when it is QUENVEX_OK. */
  int32_t code;
  unsigned status;
  size_t body_len;
  char body[256];
  /* The raw first two envelope bytes, kept to check the status byte order. */
  unsigned char first_bytes[2];
};

/* The envelope is a big-endian 2-byte status followed by the body: bytes 0x00 0xCC give status
   204. body_len keeps the full length, while body holds at most 255 bytes plus the NUL. The
   envelope is freed with the length the library reported. */
static void take_envelope(struct reply* r, uint8_t* envelope, size_t len) {
  CHECK(len >= 2);
  r->first_bytes[0] = envelope[0];
  r->first_bytes[1] = envelope[1];
  r->status = (unsigned)envelope[0] << 8 | envelope[1];
  r->body_len = len - 2;
  size_t copy = r->body_len < sizeof r->body - 1 ? r->body_len : sizeof r->body - 1;
  memcpy(r->body, envelope + 2, copy);
  r->body[copy] = '\0';
  quenvex_api_bytes_free(envelope, len);
}

static struct reply http(const quenvex_context* c, const char* method, const char* path, const char* body,
                         const char* headers, int force_quic) {
  struct reply r;
  memset(&r, 0, sizeof r);
  /* The pointer is preset to a sentinel and the length to 99, so a failing call can be checked to
     have left both outputs untouched. */
  uint8_t sentinel = 0;
  uint8_t* envelope = &sentinel;
  size_t len = 99;
  r.code =
      quenvex_http_context_request_envelope(c, method, path, (const uint8_t*)body, body ? strlen(body) : 0,
                                            headers, (uint8_t)force_quic, &envelope, &len);
  if (r.code == QUENVEX_OK) {
    take_envelope(&r, envelope, len);
  } else {
    CHECK(envelope == &sentinel);
    CHECK(len == 99);
  }
  return r;
}

/* Codes a host gets before anything runs. */
static void argument_checks(void) {
  /* A NULL or empty server group list yields no context. */
  CHECK(quenvex_context_new_with_server_groups(NULL, kUser) == NULL);
  CHECK(quenvex_context_new_with_server_groups("[]", kUser) == NULL);
  CHECK(quenvex_context_set_vless_carrier(NULL, "quic") == QUENVEX_ERR_NULL_POINTER);
  struct reply r = http(NULL, "GET", "/", NULL, NULL, 0);
  CHECK(r.code == QUENVEX_ERR_NULL_POINTER);
  uint8_t* envelope = NULL;
  size_t len = 0;
  CHECK(quenvex_quic_context_request_envelope(NULL, "/", NULL, 0, &envelope, &len) ==
        QUENVEX_ERR_NULL_POINTER);
  /* Freeing NULL buffers and a NULL context must be accepted without effect. */
  quenvex_api_bytes_free(NULL, 0);
  quenvex_context_free(NULL);
}

static quenvex_context* context_for(const char* node_addr, const char* carrier) {
  char json[512];
  snprintf(json, sizeof json,
           "[{\"servers\":[{\"type\":\"cdn\",\"server_addr\":\"%s\",\"decoy_sni\":\"node.test\","
           "\"signing_key_hex\":\"%s\"}]}]",
           node_addr, kKey);
  quenvex_context* c = quenvex_context_new_with_server_groups(json, kUser);
  CHECK(c != NULL);
  /* The carrier is set only when the context exists; a failed creation is already counted. */
  if (c) CHECK(quenvex_context_set_vless_carrier(c, carrier) == QUENVEX_OK);
  return c;
}

static void requests_through(const char* node_addr) {
  /* Each carrier gets a fresh context and the same four requests, and the context is freed
     afterwards. */
  const char* carriers[] = {"http2", "QUIC"};
  for (size_t i = 0; i < sizeof carriers / sizeof carriers[0]; ++i) {
    quenvex_context* c = context_for(node_addr, carriers[i]);
    /* A failed context ends the loop, skipping the remaining carriers. */
    if (!c) return;
    struct reply ok = http(c, "GET", "/status/200", NULL, NULL, 0);
    CHECK(ok.code == QUENVEX_OK);
    CHECK(ok.status == 200);
    CHECK(strcmp(ok.body, "{\"ok\":true}") == 0);

    struct reply empty = http(c, "GET", "/status/204", NULL, NULL, 0);
    CHECK(empty.code == QUENVEX_OK);
    CHECK(empty.body_len == 0);
    /* An empty body still carries the two status bytes, 0x00 0xCC for 204. */
    CHECK(empty.first_bytes[0] == 0x00 && empty.first_bytes[1] == 0xCC);

    struct reply echo = http(c, "POST", "/echo", "{}", "X-Trace: from-c", 0);
    CHECK(echo.code == QUENVEX_OK);
    CHECK(strstr(echo.body, "POST /echo HTTP/1.1\n") != NULL);
    /* The echo reports the sent header with its name in lower case. */
    CHECK(strstr(echo.body, "x-trace=from-c\n") != NULL);

    /* force_quic set to 1 must still be answered with status 200. */
    struct reply forced = http(c, "GET", "/status/200", NULL, NULL, 1);
    CHECK(forced.code == QUENVEX_OK);
    CHECK(forced.status == 200);
    quenvex_context_free(c);
  }
}

int main(int argc, char** argv) {
  argument_checks();
  /* Without a port file argument only the argument checks run. */
  if (argc > 1) {
    FILE* f = fopen(argv[1], "r");
    char addr[128] = {0};
    CHECK(f != NULL);
    if (f) {
      CHECK(fgets(addr, sizeof addr, f) != NULL);
      fclose(f);
      /* The port file's line ends in a newline, which would otherwise become part of the address. */
      addr[strcspn(addr, "\r\n")] = '\0';
      requests_through(addr);
    }
  }
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
