#include "support/ScriptedUi.h"

#include <QCoreApplication>
#include <QTest>

namespace pelnar::test {

QString describe(Buttons b) {
    switch (b) {
    case Buttons::Ok:
        return QStringLiteral("OK");
    case Buttons::OkCancel:
        return QStringLiteral("OK/Cancel");
    case Buttons::YesNo:
        return QStringLiteral("Yes/No");
    }
    return {};
}

QString describe(Icon i) {
    switch (i) {
    case Icon::None:
        return QStringLiteral("no icon");
    case Icon::Question:
        return QStringLiteral("question");
    case Icon::Information:
        return QStringLiteral("information");
    case Icon::Exclamation:
        return QStringLiteral("exclamation");
    case Icon::Stop:
        return QStringLiteral("stop");
    }
    return {};
}

ScriptedUi::~ScriptedUi() = default;

ScriptedUi& ScriptedUi::expect(const QString& text, Buttons buttons, Icon icon, Answer answer) {
    steps_.push_back(Step{Step::Box, text, false, buttons, icon, answer, std::nullopt});
    return *this;
}

ScriptedUi& ScriptedUi::expectStartingWith(const QString& start, Buttons buttons, Icon icon, Answer answer) {
    steps_.push_back(Step{Step::Box, start, true, buttons, icon, answer, std::nullopt});
    return *this;
}

ScriptedUi& ScriptedUi::expectOpenFile(std::optional<QString> path) {
    steps_.push_back(Step{Step::Open, {}, false, Buttons::Ok, Icon::None, Answer::Ok, std::move(path)});
    return *this;
}

ScriptedUi& ScriptedUi::expectSaveFile(std::optional<QString> path) {
    steps_.push_back(Step{Step::Save, {}, false, Buttons::Ok, Icon::None, Answer::Ok, std::move(path)});
    return *this;
}

ScriptedUi& ScriptedUi::expectText(const QString& question, std::optional<QString> answer) {
    steps_.push_back(
        Step{Step::Text, question, false, Buttons::Ok, Icon::None, Answer::Ok, std::move(answer)});
    return *this;
}

bool ScriptedUi::done() const {
    if (!failure_.isEmpty())
        return false;
    if (!steps_.empty()) {
        const Step& s = steps_.front();
        const_cast<ScriptedUi*>(this)->failure_ =
            QStringLiteral("expected %1 never came: \"%2\"")
                .arg(s.kind == Step::Box    ? QStringLiteral("message box")
                     : s.kind == Step::Text ? QStringLiteral("text question")
                                            : QStringLiteral("file dialog"),
                     s.text);
        return false;
    }
    return true;
}

void ScriptedUi::unexpected(const QString& what) {
    if (failure_.isEmpty())
        failure_ = what;
    qWarning("ScriptedUi: %s", qPrintable(what));
}

Answer ScriptedUi::ask(const QString& text, Buttons buttons, Icon icon) {
    shown_ << text;
    if (steps_.empty() || steps_.front().kind != Step::Box) {
        unexpected(QStringLiteral("unexpected message box (%1, %2): \"%3\"")
                       .arg(describe(buttons), describe(icon), text));
        return buttons == Buttons::YesNo ? Answer::No
                                         : (buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel);
    }
    Step s = steps_.front();
    steps_.pop_front();
    const bool textOk = s.prefix ? text.startsWith(s.text) : text == s.text;
    if (!textOk || s.buttons != buttons || s.icon != icon) {
        unexpected(
            QStringLiteral("message box differs:\n  expected (%1, %2): \"%3\"\n  actual   (%4, %5): \"%6\"")
                .arg(describe(s.buttons), describe(s.icon), s.text, describe(buttons), describe(icon), text));
    }
    return s.answer;
}

std::optional<QString> ScriptedUi::openFile(const QString& filter, const QString& initialFolder) {
    lastFilter_ = filter;
    lastFolder_ = initialFolder;
    if (steps_.empty() || steps_.front().kind != Step::Open) {
        unexpected(QStringLiteral("unexpected open-file dialog"));
        return std::nullopt;
    }
    const bool has = steps_.front().path.has_value();
    const QString path = steps_.front().path.value_or(QString());
    steps_.pop_front();
    if (!has)
        return std::nullopt;
    return path;
}

std::optional<QString> ScriptedUi::saveFile(const QString& filter, const QString& initialFolder) {
    lastFilter_ = filter;
    lastFolder_ = initialFolder;
    if (steps_.empty() || steps_.front().kind != Step::Save) {
        unexpected(QStringLiteral("unexpected save-file dialog"));
        return std::nullopt;
    }
    const bool has = steps_.front().path.has_value();
    const QString path = steps_.front().path.value_or(QString());
    steps_.pop_front();
    if (!has)
        return std::nullopt;
    return path;
}

std::optional<QString> ScriptedUi::askText(const QString& text, const QString& initial) {
    (void)initial;
    shown_ << text;
    if (steps_.empty() || steps_.front().kind != Step::Text) {
        unexpected(QStringLiteral("unexpected text question: \"%1\"").arg(text));
        return std::nullopt;
    }
    const Step s = steps_.front();
    steps_.pop_front();
    if (s.text != text)
        unexpected(
            QStringLiteral("text question differs:\n  expected \"%1\"\n  actual   \"%2\"").arg(s.text, text));
    return s.path;
}

void ScriptedUi::yield() {
    ++yields_;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace pelnar::test
