#include "app/commands/RetrievalCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

RetrievalCommands::RetrievalCommands(Kestrane& window) : QObject(&window), w_(window) {}

void RetrievalCommands::Command2_Click() {}
} // namespace pelnar
