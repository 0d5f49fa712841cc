/* The sanitizer runtime's defaults for every program of the sanitized build; ASAN_OPTIONS in
 * the environment still overrides them.
 *
 * intercept_tls_get_addr=0: GCC 12's runtime watches __tls_get_addr to learn each thread's
 * dynamic TLS blocks, and takes a block that starts 16 bytes past a page boundary for one
 * carrying the header glibc dropped in 2.25. It reads a range from the words before the
 * block, and the leak check's tracer dies scanning that range ("Tracer caught signal 11",
 * after "DTLS ... at 0x000000000a16-0x001000001b18" with log_threads=1). The libraries loaded
 * at run time, Embree and its task threads, own such blocks; whether one lands on that offset
 * follows the heap's layout, so the crash came and went with unrelated changes. Without the
 * interception, those blocks are still found as the heap memory they are. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "intercept_tls_get_addr=0"; }
