/*
 * Builds the data that the catalogue tests loop over. allTables makes one instance of each class
 * listed in languages.inc and appends the Simplified Chinese table. getterTexts reads every plain
 * getter named in message_list.inc into a map keyed by name. messageCalls pairs each composed
 * message with a call that uses marker arguments. Tables and getters are expanded from the same
 * .inc lists, so new entries there are covered without editing the tests; composed messages are
 * listed by hand, and a catalogue test compares that list with message_list.inc. The PrintTo
 * overloads let gtest print QString and Locale values readably.
 */
#pragma once

// Walks every key of a table and every table, so the checks cover keys and
// languages added later too.

#include "l10n/app_localizations.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenvex::test {

// The ZhHans table is appended after the .inc entries so it is checked alongside them.
inline std::vector<std::shared_ptr<const AppLocalizations>> allTables() {
  return {
#define L10N_LANGUAGE(code, suffix) std::make_shared<AppLocalizations##suffix>(),
#include "l10n/languages.inc"
#undef L10N_LANGUAGE
      std::make_shared<AppLocalizationsZhHans>(),
  };
}

// Because the map is keyed by getter name, two results compare equal only when the names and texts
// match one to one. On a duplicate name, emplace keeps the first text.
inline std::map<std::string, QString> getterTexts(const AppLocalizations& table) {
  std::map<std::string, QString> texts;
#define L10N_GETTER(name) texts.emplace(#name, table.name());
#define L10N_MESSAGE(name)
#include "l10n/message_list.inc"
#undef L10N_GETTER
#undef L10N_MESSAGE
  return texts;
}

// One composed message called with arguments whose text forms cannot occur
// by chance, so each must show up exactly once in the result.
struct MessageCall {
  // The message name, matched against the names in message_list.inc.
  std::string key;
  std::function<QString(const AppLocalizations&)> call;
  // Text forms of the arguments passed by call, each expected exactly once in the result.
  QStringList markers;
};

// a, m and n are the arguments. m and n are numbers whose decimal strings become the markers ms
// and ns. They differ, so a message with two numbers has each one counted separately. The lambdas
// capture by copy, so they stay valid after this function returns.
inline std::vector<MessageCall> messageCalls() {
  const QString a = QStringLiteral("<arg-a>");
  const QString b = QStringLiteral("<arg-b>");
  const qint64 m = 90001;
  const qint64 n = 90002;
  const QString ms = QString::number(m);
  const QString ns = QString::number(n);
  using T = const AppLocalizations&;
  return {
      {"metricsAverage10s", [=](T t) { return t.metricsAverage10s(a); }, {a}},
      {"verifyEmailSubtitle", [=](T t) { return t.verifyEmailSubtitle(a); }, {a}},
      {"verifyResetSubtitle", [=](T t) { return t.verifyResetSubtitle(a); }, {a}},
      {"verifyResendIn", [=](T t) { return t.verifyResendIn(m); }, {ms}},
      {"verifyCodeResent", [=](T t) { return t.verifyCodeResent(a); }, {a}},
      {"referralShareMessage", [=](T t) { return t.referralShareMessage(a); }, {a}},
      {"referralLoadError", [=](T t) { return t.referralLoadError(a); }, {a}},
      {"referralStats", [=](T t) { return t.referralStats(m, n); }, {ms, ns}},
      {"homeHiUser", [=](T t) { return t.homeHiUser(a); }, {a}},
      {"aiBackendRestartFailed",
       [=](T t) { return t.aiBackendRestartFailed(std::runtime_error("<arg-a>")); },
       {a}},
      {"aiBackendDeleteFailed", [=](T t) { return t.aiBackendDeleteFailed(a); }, {a}},
      {"aiUsageRequestsThisWeek", [=](T t) { return t.aiUsageRequestsThisWeek(m); }, {ms}},
      {"aiUsageWeeklyLimit", [=](T t) { return t.aiUsageWeeklyLimit(a); }, {a}},
      {"metricsLatencyAverage10s", [=](T t) { return t.metricsLatencyAverage10s(m); }, {ms}},
      {"devicesCountUsed", [=](T t) { return t.devicesCountUsed(m, n); }, {ms, ns}},
      {"devicesLinkedDate", [=](T t) { return t.devicesLinkedDate(a); }, {a}},
      {"devicesUnlinksLeft", [=](T t) { return t.devicesUnlinksLeft(m); }, {ms}},
      {"devicesUnlinkConfirmBody", [=](T t) { return t.devicesUnlinkConfirmBody(m, n); }, {ms, ns}},
      {"helpSupportSignedInAs", [=](T t) { return t.helpSupportSignedInAs(a); }, {a}},
      {"tweaksResetFailed", [=](T t) { return t.tweaksResetFailed(a); }, {a}},
      {"tweaksTestLanguageWithValue", [=](T t) { return t.tweaksTestLanguageWithValue(a); }, {a}},
      {"twoFactorAuthenticatorStatus", [=](T t) { return t.twoFactorAuthenticatorStatus(a); }, {a}},
      {"vpnRenewExpiresIn", [=](T t) { return t.vpnRenewExpiresIn(a); }, {a}},
  };
}

}  // namespace quenvex::test

// Readable failure messages and test names.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex {
// The locale is printed through toString, so Locale(u"zh", u"Hant", u"TW") prints as zh_Hant_TW.
inline void PrintTo(const Locale& locale, std::ostream* out) { *out << locale.toString().toStdString(); }
}  // namespace quenvex
