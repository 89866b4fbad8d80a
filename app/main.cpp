// Quorvex: the station program. Its start-up lives in app/startup (qvapp),
// so the tests and end-to-end programs run exactly this start.
#include "custom/customprovider.h"
#include "startup/quorvexapp.h"

int main(int argc, char** argv) {
    // Before the first session is built: the sessions take it at every call.
    custom::InstallCustomProvider();
    return QuorvexMain(argc, argv);
}
