// The default camera GET of a production session (see
// production/productionsession.h).
#include "common/devhttp.h"
#include "production/productionsession.h"

int ProductionSession::CameraGet(std::string_view path, std::string& reply) {
    return DevHttpGet(upload.cameraAddress, upload.cameraPort, path, "", reply);
}
