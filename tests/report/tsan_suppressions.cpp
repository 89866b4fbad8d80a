// Race reports the label thread tests do not count: pango initialises
// fontconfig on a thread of its own and hands the result over through
// GLib's mutexes and conditions, which wait on futexes directly, so the
// race detector never sees that hand-over. Our own rendering is serialised
// by the engine's render lock, which the detector does see.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
#endif
