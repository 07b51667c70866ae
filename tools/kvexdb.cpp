// kvexdb: the command-line tool beside kordemon.

#include "Command.h"
#include "Messages.h"
#include "NamedFile.h"

int main(int argc, char** argv) {
    kordemon::removePendingFilesOnSignals();
    return kordemon::kvexdb::runCommandLine(argc, argv, kordemon::kvexdb::runKvexdb);
}
