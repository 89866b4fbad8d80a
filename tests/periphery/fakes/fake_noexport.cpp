// A label library without its export: the station must not find
// "PrintReport" in it.
extern "C" __attribute__((visibility("default"))) int PrintSomethingElse() {
    return 0;
}
