#pragma once

// Composition of parameterised messages from the generated templates.
// Templates are constant data (no initialisation at start-up); only the
// result of a composition is allocated.

#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <exception>
#include <initializer_list>
#include <span>

namespace quenvex {

// The text form of "any value" handed to a message: an error gives its own
// description, a variant its string conversion.
class TextForm {
 public:
  TextForm(const QString& text) : m_text(text) {}
  TextForm(const char* utf8) : m_text(QString::fromUtf8(utf8)) {}
  TextForm(const std::exception& error) : m_text(QString::fromUtf8(error.what())) {}
  TextForm(const QVariant& value) : m_text(value.toString()) {}

  const QString& text() const { return m_text; }

 private:
  QString m_text;
};

namespace catalogue {

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

struct PluralPhrase;

// One piece of a template: a literal, a parameter (arg >= 0) or a plural phrase.
struct Segment {
  QStringView literal;
  int arg = -1;
  const PluralPhrase* plural = nullptr;
};

using Template = std::span<const Segment>;

// The forms of a phrase chosen by the count parameter `countArg`, indexed by
// PluralCategory; an empty template marks a form the message does not define.
struct PluralPhrase {
  int countArg;
  std::array<Template, 6> forms;
};

// A parameter's text form, plus its value when it is a count.
struct Argument {
  QString text;
  qint64 count = 0;

  static Argument number(qint64 value) { return {QString::number(value), value}; }
};

// The CLDR cardinal category of `count` for `locale` ("en", "es", "ru", ...).
PluralCategory pluralCategory(QStringView locale, qint64 count);

// The form of `phrase` for `count`: an exact 0/1/2 form first, then the CLDR
// category, with two falling back to few, and anything undefined to other.
Template selectPluralForm(const PluralPhrase& phrase, QStringView locale, qint64 count);

// Concatenates literals and argument texts in order; nothing is trimmed or added.
QString compose(Template message, QStringView locale, std::initializer_list<Argument> args);

}  // namespace catalogue
}  // namespace quenvex
