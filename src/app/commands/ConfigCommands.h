#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// The profile and database location commands of tab "Set Properties /  Log".
class ConfigCommands : public QObject {
    Q_OBJECT
public:
    explicit ConfigCommands(Kestrane& window);

private:
    Kestrane& w_;
};

} // namespace pelnar
