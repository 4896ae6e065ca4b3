#pragma once

// What the benchmarks share: a Ui that answers without a user, and the
// process's own memory figures.

#include "platform/Error.h"
#include "platform/Ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <deque>
#include <functional>

namespace pelnar::bench {

// Answers every box with OK (Yes for Yes/No), unless `answer` gives another
// answer; hands out the queued paths to the file dialogs. Keeps every text
// shown, and echoes it to stderr when `print` is on.
class AnsweringUi final : public Ui {
  public:
    std::deque<QString> paths;
    std::function<std::optional<Answer>(const QString&, Buttons, Icon)> answer;
    bool print = false;
    QStringList shown;

    Answer ask(const QString& text, Buttons buttons, Icon icon) override {
        shown << text;
        if (print)
            std::fprintf(stderr, "box: %s\n", qPrintable(text.left(300)));
        if (answer)
            if (const auto a = answer(text, buttons, icon))
                return *a;
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
    std::optional<QString> openFile(const QString&, const QString&) override { return next(); }
    std::optional<QString> saveFile(const QString&, const QString&) override { return next(); }
    void yield() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void setWaitCursor(bool) override {}
    QString last() const { return shown.isEmpty() ? QString() : shown.last(); }

  private:
    std::optional<QString> next() {
        if (paths.empty())
            return std::nullopt;
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

// A step the measurement stands on: a failure ends the run with the error, as
// figures taken after it would mean nothing.
inline void mustSucceed(const Status& s, const char* step) {
    if (!s)
        qFatal("%s: %s", step, qPrintable(s.error().message()));
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
inline qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace pelnar::bench
