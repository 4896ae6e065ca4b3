#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace pelnar::importexport {

// The field separator of a CSV text: whichever of ",", ";" and tab occurs most
// often outside quotes in its first record; "," when none does.
QChar detectSeparator(QStringView text);

// The records of a CSV text (RFC 4180): fields split at the separator, records
// at CRLF, LF or a lone CR; a field in double quotes may hold the separator,
// line breaks and doubled quotes (""), which stand for one. Readers meet files
// that bend the rules, so text after a closing quote is kept, a quote inside an
// unquoted field is an ordinary character and an unclosed quote runs to the
// end. A byte-order mark at the start and blank lines are dropped.
QList<QStringList> parseCsv(QStringView text, QChar separator);

// One field as RFC 4180 writes it: in double quotes, with its quotes doubled,
// when it holds a comma, a quote or a line break; as it is otherwise.
QString csvQuoted(const QString& field);

// Whether a spreadsheet would take the field for a formula when it opens the
// file: it starts with "=", "+", "-", "@", a tab or a carriage return, after
// any run of single quotes (counted too, so that the guard below can always
// be told from a quote the text itself begins with).
bool isFormulaLike(QStringView field);

// One field as the program's CSV files write it: RFC 4180 quoting (csvQuoted());
// a field that isFormulaLike() gets a single quote before it, inside double
// quotes, which a spreadsheet shows as text (OWASP's advice on CSV injection).
QString csvExported(const QString& field);

// A field as it was before csvExported() guarded it: without the single quote
// before a formula-like text. Every other field is returned as it is.
QString withoutFormulaGuard(const QString& field);

} // namespace pelnar::importexport
