// kvexdb: the command-line tool beside kordemon.

#include "store/NamedFile.h"
#include "tools/Command.h"
#include "tools/Messages.h"

int main(int argc, char** argv) {
    kordemon::removePendingFilesOnSignals();
    return kordemon::kvexdb::runCommandLine(argc, argv, kordemon::kvexdb::runKvexdb);
}
