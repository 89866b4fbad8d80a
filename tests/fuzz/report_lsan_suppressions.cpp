// Leak reports the label fuzz targets do not count: fontconfig's caches
// (its patterns hold encoded offsets instead of pointers, which the leak
// checker cannot follow, so they look lost although pango's font map, kept
// for the life of the process, still uses them). The fuzz build always
// runs with AddressSanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
