/*
 * Hands the process arguments to runWindow and returns its exit code.
 */
#include "app/WindowStart.h"

int main(int argc, char* argv[]) {
    return kordemon::runWindow(argc, argv);
}
