// ggml's worker threads hand work to each other through atomics in code built without
// ThreadSanitizer, so the sanitizer sees only the memcpy calls they make and takes them
// for races, and checking each of them makes a run crawl. Accesses made inside such
// library calls are therefore not checked; the engine's own code stays instrumented.
extern "C" const char* __tsan_default_options() { return "ignore_interceptors_accesses=1"; }
