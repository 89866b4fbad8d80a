// Quorvex: the station program. Its start-up lives in app/startup (qvapp),
// so the tests and end-to-end programs run exactly this start.
#include "startup/quorvexapp.h"

int main(int argc, char** argv) {
    return QuorvexMain(argc, argv);
}
