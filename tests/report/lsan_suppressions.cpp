// Leak reports the label tests do not count: fontconfig's one-time caches
// (its patterns hold encoded offsets instead of pointers, which the leak
// checker cannot follow, so they look lost although pango's font map,
// kept for the life of the process, still uses them).
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
