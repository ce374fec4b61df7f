#!/usr/bin/env python3
"""Turns the message data (data/keys.txt and one JSON file per language) into C++.

The languages are the JSON files of the data folder: data/<lang>.json. With
--out, writes into OUT/l10n/:
  message_keys.h      ids of getters and messages, table accessors per language
  message_keys.inc    the members of AppLocalizations (included inside the class)
  message_list.inc    every key as L10N_GETTER(name) or L10N_MESSAGE(name)
  languages.inc       every language as L10N_LANGUAGE(u"code", ClassSuffix)
  message_methods.cpp the composed-message methods of AppLocalizations
  messages_<lang>.cpp the texts and message templates of one language
With --cmake FILE, writes only the language list for the build (L10N_LANGUAGES).

Every language must answer exactly the keys of keys.txt; a composed message must
use each of its parameters and no unknown placeholder. Any mistake stops the build.
"""
import argparse
import json
import pathlib
import re
import sys

CPP_KEYWORDS = {"auto", "case", "class", "default", "delete", "do", "else", "for", "if", "new",
                "operator", "private", "protected", "public", "register", "return", "switch",
                "template", "this", "union", "while"}
PARAM_TYPES = {"int": "qint64", "text": "const QString&", "any": "const TextForm&"}
PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
PLACEHOLDER = re.compile(r"\{([A-Za-z_]\w*)\}")


class DataError(Exception):
    pass


def cpp_name(key):
    # A key that is a C++ keyword gets a trailing underscore.
    return key + "_" if key in CPP_KEYWORDS else key


def read_keys(path):
    keys = []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"(\w+)(?:\((.*)\))?", line)
        if not m:
            raise DataError(f"{path}:{number}: cannot read '{line}'")
        params = []
        if m.group(2) is not None:
            for part in m.group(2).split(","):
                kind, _, name = part.strip().partition(" ")
                if kind not in PARAM_TYPES or not name:
                    raise DataError(f"{path}:{number}: bad parameter '{part.strip()}'")
                params.append((kind, name))
        keys.append((m.group(1), params if m.group(2) is not None else None))
    names = [k for k, _ in keys]
    if len(set(names)) != len(names):
        raise DataError(f"{path}: a key is listed twice")
    return keys


def cpp_literal(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append(f"\\u{code:04x}")
        else:
            out.append(f"\\U{code:08x}")
    return '"' + "".join(out) + '"'


def split_template(text, where, allowed):
    """Pieces of a template: ('lit', text) or ('ph', name); unknown names fail."""
    if "{" in PLACEHOLDER.sub("", text) or "}" in PLACEHOLDER.sub("", text):
        raise DataError(f"{where}: stray brace in {text!r}")
    pieces, pos = [], 0
    for m in PLACEHOLDER.finditer(text):
        if m.start() > pos:
            pieces.append(("lit", text[pos:m.start()]))
        if m.group(1) not in allowed:
            raise DataError(f"{where}: unknown placeholder {{{m.group(1)}}}")
        pieces.append(("ph", m.group(1)))
        pos = m.end()
    if pos < len(text):
        pieces.append(("lit", text[pos:]))
    if not pieces:
        raise DataError(f"{where}: empty text")
    return pieces


class LanguageWriter:
    def __init__(self, lang, keys, data, source):
        self.lang, self.keys, self.data, self.source = lang, keys, data, source
        self.blocks = []

    def segments(self, name, pieces, params, phrases):
        index = {p: i for i, (_, p) in enumerate(params)}
        rows = []
        for kind, value in pieces:
            if kind == "lit":
                rows.append(f"    {{u{cpp_literal(value)}}},")
            elif value in index:
                rows.append(f"    {{{{}}, {index[value]}}},")
            else:
                rows.append(f"    {{{{}}, -1, &{phrases[value]}}},")
        self.blocks.append(f"constexpr Segment {name}[] = {{\n" + "\n".join(rows) + "\n};")
        return name

    def message(self, key, params):
        where = f"{self.source}: {key}"
        entry = self.data[key]
        if isinstance(entry, str):
            entry = {"text": entry}
        if not isinstance(entry, dict) or not isinstance(entry.get("text"), str):
            raise DataError(f"{where}: expected a text or an object with 'text'")
        names = {p for _, p in params}
        used, phrases = set(), {}
        for phrase, definition in entry.items():
            if phrase == "text":
                continue
            count = definition.get("of") if isinstance(definition, dict) else None
            if count not in {n for t, n in params if t == "int"}:
                raise DataError(f"{where}: phrase '{phrase}' needs 'of' naming an int parameter")
            forms = {c: t for c, t in definition.items() if c != "of"}
            if "other" not in forms or set(forms) - set(PLURAL_CATEGORIES):
                raise DataError(f"{where}: phrase '{phrase}' needs 'other' and CLDR categories only")
            used.add(count)
            refs = []
            for category in PLURAL_CATEGORIES:
                if category in forms:
                    pieces = split_template(forms[category], f"{where}.{phrase}.{category}", names)
                    used.update(v for k, v in pieces if k == "ph")
                    refs.append(self.segments(f"k_{key}_{phrase}_{category}", pieces, params, {}))
                else:
                    refs.append("{}")
            var = f"k_{key}_{phrase}"
            self.blocks.append(f"constexpr PluralPhrase {var}{{{[p for _, p in params].index(count)}, "
                               f"{{{{{', '.join(refs)}}}}}}};")
            phrases[phrase] = var
        pieces = split_template(entry["text"], where, names | set(phrases))
        used.update(v for k, v in pieces if k == "ph" and v in names)
        missing = names - used
        if missing:
            raise DataError(f"{where}: parameter(s) {sorted(missing)} not used")
        if set(phrases) - {v for k, v in pieces if k == "ph"}:
            raise DataError(f"{where}: a plural phrase is defined but not used")
        return self.segments(f"k_{key}", pieces, params, phrases)

    def write(self, path):
        texts, messages = [], []
        for key, params in self.keys:
            if params is None:
                value = self.data[key]
                if not isinstance(value, str) or not value:
                    raise DataError(f"{self.source}: {key}: expected a non-empty text")
                if "{" in value or "}" in value:
                    raise DataError(f"{self.source}: {key}: a getter takes no placeholder")
                texts.append(f"        QStringLiteral({cpp_literal(value)}),")
            else:
                messages.append(f"    {self.message(key, params)},")
        fn = "table" + self.lang.capitalize()
        body = "\n\n".join(self.blocks)
        path.write_text(f"""// Generated by generate_catalogue.py from {self.source}; do not edit.
#include "l10n/message_keys.h"

namespace quenvex::catalogue {{
namespace {{

{body}

constexpr std::array<Template, kMessageCount> kMessages = {{
{chr(10).join(messages)}
}};

}} // namespace

const Table& {fn}()
{{
    // Built once; getters hand out references into this array, never copies.
    static const std::array<QString, kTextCount> texts = {{
{chr(10).join(texts)}
    }};
    static const Table table{{texts, kMessages}};
    return table;
}}

}} // namespace quenvex::catalogue
""", encoding="utf-8")


def write_common(out, keys, languages):
    getters = [k for k, p in keys if p is None]
    methods = [(k, p) for k, p in keys if p is not None]
    (out / "message_keys.h").write_text(f"""// Generated by generate_catalogue.py from data/keys.txt; do not edit.
#pragma once

#include "l10n/message_template.h"

#include <QString>
#include <array>
#include <cstddef>

namespace quenvex::catalogue {{

enum class Text : std::size_t {{
{chr(10).join(f"    {cpp_name(k)}," for k in getters)}
}};
inline constexpr std::size_t kTextCount = {len(getters)};

enum class Message : std::size_t {{
{chr(10).join(f"    {cpp_name(k)}," for k, _ in methods)}
}};
inline constexpr std::size_t kMessageCount = {len(methods)};

struct Table {{
    const std::array<QString, kTextCount>& texts;
    const std::array<Template, kMessageCount>& messages;
}};

{chr(10).join(f"const Table& table{lang.capitalize()}();" for lang in languages)}

}} // namespace quenvex::catalogue
""", encoding="utf-8")

    members = []
    for key, params in keys:
        name = cpp_name(key)
        if params is None:
            members.append(f"const QString& {name}() const {{ return text(catalogue::Text::{name}); }}")
        else:
            args = ", ".join(f"{PARAM_TYPES[t]} {n}" for t, n in params)
            members.append(f"QString {name}({args}) const;")
    (out / "message_keys.inc").write_text(
        "// Generated by generate_catalogue.py; included inside class AppLocalizations.\n"
        + "\n".join(members) + "\n", encoding="utf-8")

    # An X-macro list of every key, so code (tests, tools) can walk all of them.
    (out / "message_list.inc").write_text(
        "// Generated by generate_catalogue.py; define L10N_GETTER(name) and L10N_MESSAGE(name).\n"
        + "".join(f"L10N_GETTER({cpp_name(k)})\n" for k in getters)
        + "".join(f"L10N_MESSAGE({cpp_name(k)})\n" for k, _ in methods), encoding="utf-8")

    defs = []
    for key, params in methods:
        name = cpp_name(key)
        args = ", ".join(f"{PARAM_TYPES[t]} {n}" for t, n in params)
        values = ", ".join(
            f"Argument::number({n})" if t == "int" else (f"Argument{{{n}.text()}}" if t == "any" else f"Argument{{{n}}}")
            for t, n in params)
        defs.append(f"QString AppLocalizations::{name}({args}) const\n{{\n"
                    f"    return compose(Message::{name}, {{{values}}});\n}}")
    (out / "message_methods.cpp").write_text(f"""// Generated by generate_catalogue.py from data/keys.txt; do not edit.
#include "l10n/app_localizations.h"

namespace quenvex {{

using catalogue::Argument;
using catalogue::Message;

{(chr(10) * 2).join(defs)}

}} // namespace quenvex
""", encoding="utf-8")


def read_languages(data):
    languages = sorted(path.stem for path in data.glob("*.json"))
    for lang in languages:
        if not re.fullmatch(r"[a-z]{2,3}", lang):
            raise DataError(f"{data}/{lang}.json: a language file is named by its language code")
    # English is the table every lookup can fall back to.
    if "en" not in languages:
        raise DataError(f"{data}: no en.json")
    return languages


def write_cmake(path, languages):
    path.parent.mkdir(parents=True, exist_ok=True)
    text = ("# Generated by generate_catalogue.py from the data folder; do not edit.\n"
            f"set(L10N_LANGUAGES {' '.join(languages)})\n")
    # Left untouched when unchanged, so a reconfigure rebuilds nothing.
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def write_language_list(out, languages):
    (out / "languages.inc").write_text(
        "// Generated by generate_catalogue.py; define L10N_LANGUAGE(code, ClassSuffix).\n"
        + "".join(f'L10N_LANGUAGE(u"{lang}", {lang.capitalize()})\n' for lang in languages),
        encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, type=pathlib.Path)
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--out", type=pathlib.Path)
    target.add_argument("--cmake", type=pathlib.Path)
    args = parser.parse_args()
    try:
        languages = read_languages(args.data)
        if args.cmake:
            write_cmake(args.cmake, languages)
            return 0
        keys = read_keys(args.data / "keys.txt")
        out = args.out / "l10n"
        out.mkdir(parents=True, exist_ok=True)
        wanted = {k for k, _ in keys}
        for lang in languages:
            source = args.data / f"{lang}.json"
            data = json.loads(source.read_text(encoding="utf-8"))
            if set(data) != wanted:
                raise DataError(f"{source}: missing {sorted(wanted - set(data))}, "
                                f"unknown {sorted(set(data) - wanted)}")
            LanguageWriter(lang, keys, data, f"data/{lang}.json").write(out / f"messages_{lang}.cpp")
        write_common(out, keys, languages)
        write_language_list(out, languages)
    except (DataError, json.JSONDecodeError, OSError) as error:
        print(f"generate_catalogue: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
