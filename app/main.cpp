// tarnix: the main program. A tray application without a taskbar entry, one
// instance per user; a second start hands its arguments to the first and
// ends with status 0. Application makes and connects every part.
#include "application.h"
#include "preview/ui/html_web_engine.h"

int main(int argc, char** argv) {
    tarnix::preview::useWebEngineForHtml();
    tarnix::Application application(argc, argv);
    return application.exec();
}
