#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// The returned-mail filter ISP and the subject-heading filters.
class FilterCommands : public QObject {
    Q_OBJECT
public:
    explicit FilterCommands(Kestrane& window);
    void ISP(const QString& heading);
    void Command22_Click(); // returned-mail run of "Filter" (fills the deletion list only)
    void Command23_Click(); // subject-heading collector
private:
    Kestrane& w_;
};

} // namespace pelnar
