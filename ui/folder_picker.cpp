// Placeholder until the folder picker lands.
#include "ui/prompts.h"

int Prompts::BrowseFolder(CFolderPicker&, QString&) {
    return 0;
}
