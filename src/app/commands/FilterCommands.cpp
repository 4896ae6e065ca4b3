#include "app/commands/FilterCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

FilterCommands::FilterCommands(Kestrane& window) : QObject(&window), w_(window) {}

void FilterCommands::ISP(const QString&) {}
void FilterCommands::Command22_Click() {}
void FilterCommands::Command23_Click() {}
} // namespace pelnar
