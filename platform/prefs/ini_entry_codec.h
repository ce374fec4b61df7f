#pragma once
// How a preference is written in the INI file.
//
// Keys: QSettings gives '/' and '\' a meaning and escapes other characters
// in its own way, so a key is stored as its letters, digits, '_' and '-'
// with every other UTF-8 byte written ".XX" (hexadecimal):
// "user_dynamic_config:0a1b" -> "user_dynamic_config.3A0a1b".
//
// Values: QSettings' INI keeps only text, so a value is stored as its type
// and its text: "bool:true", "int:-5", "double:0.1", "string:...",
// "list:[...]" (a JSON array of texts).
#include <optional>

#include <QString>
#include <QVariant>

#include "prefs/preferences.h"

namespace quenvex::prefs::ini {

QString encodeKey(const QString& key);
// nullopt for a key that encodeKey cannot have written.
std::optional<QString> decodeKey(const QString& stored);

QString encodeValue(const PreferenceValue& value);
// nullopt for anything encodeValue cannot have written.
std::optional<PreferenceValue> decodeValue(const QVariant& stored);

}  // namespace quenvex::prefs::ini
