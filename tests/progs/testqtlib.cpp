// A library that links Qt, for the loader's "never unload Qt code" rule.
#include <QString>

extern "C" __attribute__((visibility("default"))) int QvTestQtLibLength() {
    return static_cast<int>(QString::fromLatin1("station").size());
}
