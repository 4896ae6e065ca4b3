#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelnar {

// Ends the program on SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed
// terminal) as closing its windows does, so the views let go of the database
// and SQLite copies its write-ahead log home; by default these signals kill the
// process on the spot. The handler only writes the signal's number into a
// socket pair (the one thing safe to do inside it); the event loop reads it and
// closes the windows. A command that is running finishes first.
class SignalCloser final : public QObject {
    Q_OBJECT
  public:
    explicit SignalCloser(QObject* parent = nullptr);
    ~SignalCloser() override;

  private:
    void received();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace pelnar
