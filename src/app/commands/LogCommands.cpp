#include "app/commands/LogCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

LogCommands::LogCommands(Kestrane& window) : QObject(&window), w_(window) {}

void LogCommands::Command1_Click() {}
void LogCommands::Command10_Click() {}
} // namespace pelnar
