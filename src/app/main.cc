// quovera: the command-line shell. It opens a document and a data folder,
// starts the host with its plug-ins, carries out one command, lets timers
// and events settle, saves the document and exits.
#include <iostream>

#include "app/shell.h"

int main(int argc, char** argv) { return quovera::app::Run(argc, argv, std::cout, std::cerr); }
