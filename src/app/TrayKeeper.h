#pragma once

#include <QObject>
#include <functional>

class QSystemTrayIcon;
class QAction;

namespace pelnar {

class Kestrane;

// Keeps a running schedule alive when the main window is closed: the user is
// asked whether to stop the schedule or to keep Pelnar running in the system
// tray, where the icon's tooltip tells when the next run is due. Without a tray
// the choice is to stop the schedule and close, or to keep the window open.
class TrayKeeper : public QObject {
    Q_OBJECT
  public:
    explicit TrayKeeper(Kestrane& window);

    // Asked by the window's close event: true lets the window close.
    bool allowClose();
    // Back from the tray: the window shows again and the icon goes.
    void showWindow();
    // The tooltip of the tray icon, with the next run time.
    QString tooltip() const;

    QSystemTrayIcon* icon() const { return icon_; }
    QAction* showAction() const { return show_; }
    QAction* quitAction() const { return quit_; }
    // Whether the desktop offers a tray; tests answer for it.
    void setTrayAvailable(std::function<bool()> available) { available_ = std::move(available); }

  private:
    void updateTooltip();
    void stopAndQuit();

    Kestrane& w_;
    QSystemTrayIcon* icon_; // the tray icon, its tooltip the schedule's state
    QAction* show_;         // menu item "Show Pelnar"
    QAction* quit_;         // menu item "Stop the schedule and quit"
    std::function<bool()> available_;
};

} // namespace pelnar
