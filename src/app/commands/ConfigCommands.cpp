#include "app/commands/ConfigCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

ConfigCommands::ConfigCommands(Kestrane& window) : QObject(&window), w_(window) {}

} // namespace pelnar
