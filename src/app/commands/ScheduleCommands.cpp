#include "app/commands/ScheduleCommands.h"

#include "app/Kestrane.h"

namespace pelnar {

ScheduleCommands::ScheduleCommands(Kestrane& window) : QObject(&window), w_(window) {}

void ScheduleCommands::runSchedule_Click() {}
} // namespace pelnar
