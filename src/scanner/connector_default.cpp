#include "scanner/connector.h"

namespace scanner {

std::shared_ptr<Connector> makePlatformConnector() {
    return makeSocketConnector();
}

}  // namespace scanner
