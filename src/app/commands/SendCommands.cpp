#include "app/commands/SendCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

SendCommands::SendCommands(Kestrane& window) : QObject(&window), w_(window) {}

} // namespace pelnar
