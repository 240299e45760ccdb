// tarnix-helper: the indexing helper the main program starts (see helper_main.h).
#include "helper/helper_main.h"

int main(int argc, char** argv) {
    return tarnix::helper::processMain(argc, argv);
}
