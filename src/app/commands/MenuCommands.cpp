#include "app/commands/MenuCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

MenuCommands::MenuCommands(Kestrane& window) : QObject(&window), w_(window) {}

} // namespace pelnar
