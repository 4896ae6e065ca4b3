#pragma once

#include "platform/Progress.h"

#include <QProgressBar>

class QStatusBar;

namespace pelnar {

class Ui;

// A Progress that moves a bar (0..100) whenever the percent changes and lets
// the window paint then; input waits until the command ends.
Progress onBar(QProgressBar* bar, Ui& ui);

// A Progress that moves the bar and paints it at once, handling no event at
// all: for short work in the middle of a database read, where nothing else
// may run in between.
Progress paintingBar(QProgressBar* bar);

// The same as onBar for work on another thread: each change of the percent reaches the
// bar as a queued call, so the bar's thread must be handling events meanwhile.
Progress onBarFromThread(QProgressBar* bar);

// The status bar's progress bar, for the long commands of a window that have
// no bar of their own (the filters, import, export). Hidden while nothing
// runs; it shows at the first move and hides again when the command's Shown
// ends.
class StatusProgress : public QProgressBar {
    Q_OBJECT
  public:
    StatusProgress(QStatusBar* bar, Ui& ui);

    // The Progress of part `index` of `parts` equal parts of the running
    // command, so that a command of several steps moves the bar once.
    Progress part(int index = 0, int parts = 1);
    // A command that moves this bar is running (its Shown lives): the
    // scheduled run waits for the next tick then.
    bool running() const { return running_ > 0; }

    // Marks a command as running while it lives; at the end of the outermost
    // one the bar hides and goes back to 0, on every way out. A command holds
    // it around its long work only, not around its closing message. Work shown
    // on another window's bar holds the main window's as well, so that no
    // scheduled run starts inside it.
    class Shown {
      public:
        explicit Shown(StatusProgress& bar) : bar_(bar) { ++bar_.running_; }
        ~Shown() {
            if (--bar_.running_ == 0)
                bar_.finish();
        }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;

      private:
        StatusProgress& bar_;
    };

  private:
    void finish();

    Ui& ui_;
    int running_ = 0;
};

} // namespace pelnar
