// A library for the loader tests: one exported function, nothing else.
extern "C" __attribute__((visibility("default"))) int QvTestLibAnswer() {
    return 42;
}
