#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// The File and Help menus.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    explicit MenuCommands(Kestrane& window);

private:
    Kestrane& w_;
};

} // namespace pelnar
