#pragma once

#include <QDateTime>

namespace pelnar {

// The time source of the window, injectable so tests can step through days.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace pelnar
