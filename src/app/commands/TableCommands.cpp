#include "app/commands/TableCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

TableCommands::TableCommands(Kestrane& window) : QObject(&window), w_(window) {}

void TableCommands::Command11_Click() {}
void TableCommands::Command20_Click() {}
void TableCommands::Command28_Click() {}
} // namespace pelnar
