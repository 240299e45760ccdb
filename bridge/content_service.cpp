// The service entry: the helper hands its main function here when it runs as
// a service of the main program rather than as its child.
#include <unistd.h>

#include "bridge/tarnix_embedding.h"
#include "platform/service/content_service.h"

namespace service = tarnix::platform::service;

extern "C" void tarnix_helper_service_run(int (*worker_main)(int argc, char** argv)) {
    auto folder = service::defaultServiceFolder();
    if (worker_main == nullptr || !folder) ::_exit(1);
    // A peer of another user is refused; this library writes no log, so the
    // refusal is not reported further.
    service::serve(worker_main, service::ServiceOptions{*folder, nullptr});
}
