#include "app/commands/GroupCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

GroupCommands::GroupCommands(Kestrane& window) : QObject(&window), w_(window) {}

} // namespace pelnar
