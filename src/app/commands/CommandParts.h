#pragma once

#include "app/Services.h"
#include "platform/Error.h"

#include <functional>

class QAction;
class QTimer;
class QWidget;

namespace pelnar {

// The parts of the main window that command objects are given (each command
// lists the few it uses in its Parts), declared for their headers.
class DataView;
class GridModel;
class PleaseWait;
class ResultLine;
class StatusProgress;
class frmeMailAddresses;
class MasterPage;
class SendMailPage;
class CreateGroupPage;
class PropertiesPage;
class SchedulePage;
class AboutPage;
class SystemPage;
class TableCommands;
class LogCommands;
class FilterCommands;
class RetrievalCommands;
class SendCommands;

// How a command refreshes a data view: the window tells the user (once per
// command) when the database cannot be read, and the grid stays empty.
using RefreshView = std::function<Status(DataView&)>;

} // namespace pelnar
