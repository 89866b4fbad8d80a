// What the race detector does not count in the dialog's thread tests: Qt
// converts images of 131072 pixels or more (the main dialog's backing store
// and grabs) in segments on its own thread pool, and its pool threads hand
// work over through QMutex and QSemaphore, which wait on futexes directly,
// so the detector never sees those hand-overs and reports the copies Qt's
// uninstrumented code makes through memmove, new and delete. Accesses made
// by Qt's own code are therefore ignored; every access of our code (the
// dialog, its discovery thread, pl's locks and queues) is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
