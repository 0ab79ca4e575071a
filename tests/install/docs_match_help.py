#!/usr/bin/env python3
"""The man page and the bash completion list by hand what --help and the
errors take from orvix's own tables: the options (and, in the man page,
each one's short form and the form of its value), the sources of --in, the
cards, processor classes, display adapters and MPU-401 faults, the key names
of --keys, and the defaults --help states. This fails, naming what differs,
when one of them is left behind.

Usage: docs_match_help.py ORVIX-BINARY SOURCE-DIR
"""

import re
import subprocess
import sys

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(binary, *args):
    done = subprocess.run([binary, *args], capture_output=True, text=True, timeout=60)
    return done.stdout + done.stderr


# --- --help -----------------------------------------------------------------

def help_options(text):
    """Each option of --help with its description, its lines joined."""
    options = {}
    name = None
    for line in text.splitlines():
        m = re.match(r"^  (--[a-z-]+)\b(.*)$", line)
        if m:
            name = m.group(1)
            options[name] = re.sub(r"^ [A-Z]+", "", m.group(2)).strip()
        elif name and line.startswith("    "):
            # a list wrapped after a bar goes on without a blank
            options[name] += ("" if options[name].endswith("|") else " ") + line.strip()
        else:
            name = None
    return options


def help_forms(text):
    """Each option of --help with the word that stands for it and the form of its value."""
    forms = {}
    for line in text.splitlines():
        m = re.match(r"^  (--[a-z-]+)(?:, (-[a-zA-Z]))?(?: ([A-Z]+))?(?:\s|$)", line)
        if m:
            forms[m.group(1)] = (m.group(2) or "", m.group(3) or "")
    return forms


def man_form(tag):
    """The word that stands for an option and the form of its value, from its .TP tag."""
    words = plain(tag).split()[1:]
    short = words[1] if len(words) > 1 and words[0] == "," else ""
    value = words[0] if words and words[0].isupper() else ""
    return short, value


def bar_list(description):
    """The first a|b|c list of a description."""
    m = re.search(r"[a-z0-9-]+(?:\|[a-z0-9-]+)+", description)
    return set(m.group(0).split("|")) if m else set()


def help_keys(description):
    """The key names between "a character," and "; then", f1..f10 as one."""
    m = re.search(r"a character, (.*?); then", description)
    return {name.strip() for name in m.group(1).split(",")} if m else set()


def source_kinds(text):
    """Kinds of --in written as demo, kind:ARG or kind[:ARG]."""
    kinds = set(re.findall(r"\b([a-z]+)(?::[A-Z]|\[:[A-Z])", text))
    if re.search(r"\bdemo\b", text):
        kinds.add("demo")
    return kinds


# --- The man page (troff source) ----------------------------------------------

def plain(troff):
    """Troff text without its font changes and escapes."""
    troff = re.sub(r"\\f[BIRP]", "", troff)
    troff = troff.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(r'^\.(?:B|BI|BR|IR|I)\s+', "", troff, flags=re.M).replace('"', "")


def man_sections(source):
    sections = {}
    name = None
    for line in source.splitlines():
        m = re.match(r'^\.SH\s+"?([^"]*)"?$', line)
        if m:
            name = m.group(1)
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def man_entries(lines):
    """The .TP entries of a section: (tag, its paragraph in troff)."""
    entries = []
    i = 0
    while i < len(lines):
        if lines[i].startswith(".TP") and i + 1 < len(lines):
            tag = lines[i + 1]
            body = []
            i += 2
            while i < len(lines) and not lines[i].startswith((".TP", ".SH")):
                body.append(lines[i])
                i += 1
            entries.append((tag, "\n".join(body)))
        else:
            i += 1
    return entries


def first_word(tag):
    return plain(tag).split()[0] if plain(tag).split() else ""


def bold_words(troff):
    return [w.replace("\\-", "-") for w in re.findall(r"\\fB([^\\]+)\\f[RIP]", troff)]


# --- The completion -------------------------------------------------------------

def case_arm(script, option):
    """The words _orvix_reply gets in the case arm of `option`."""
    m = re.search(r"^\s*" + re.escape(option) + r"\)(.*?);;", script, re.S | re.M)
    if not m:
        return None
    arm = m.group(1).replace("\\\n", " ")
    reply = re.search(r"_orvix_reply ([^;\n]*)", arm)
    return reply.group(1).split() if reply else []


def completion_options(script):
    m = re.search(r"_orvix_reply (--help(?:[^\n]*\\\n)*[^\n]*)", script)
    return set(m.group(1).replace("\\\n", " ").split()) - {"\\"} if m else set()


def compare(what, expected, **others):
    for where, got in others.items():
        if got != expected:
            missing = sorted(expected - got)
            extra = sorted(got - expected)
            fail(f"{what}: {where.replace('_', ' ')} differs from --help:"
                 + (f" lacks {missing}" if missing else "") + (f" has {extra} besides" if extra else ""))


def main():
    if len(sys.argv) != 3:
        print("usage: docs_match_help.py ORVIX-BINARY SOURCE-DIR", file=sys.stderr)
        return 2
    binary, root = sys.argv[1], sys.argv[2]
    helptext = run(binary, "--help")
    options = help_options(helptext)
    if len(options) < 10:
        fail(f"--help lists only {sorted(options)}")
        return 1
    with open(f"{root}/doc/orvix.1.in", encoding="utf-8") as f:
        page = f.read()
    with open(f"{root}/completion/orvix.bash", encoding="utf-8") as f:
        script = f.read()

    sections = man_sections(page)
    man_options = {first_word(tag): body for tag, body in man_entries(sections.get("OPTIONS", []))}
    compare("options", set(options), man_page=set(man_options), completion=completion_options(script))

    # The form of each option's value, and the word that stands for it.
    for option, form in help_forms(helptext).items():
        tag = next((tag for tag, _ in man_entries(sections.get("OPTIONS", [])) if first_word(tag) == option), None)
        if tag is not None and man_form(tag) != form:
            fail(f"{option}: the man page writes it as {man_form(tag)}, --help as {form} (short form, value)")

    # Sources: --help's --in and the error for an unknown one.
    error = run(binary, "--headless", "--in", "no-such-kind")
    listed = re.search(r"unknown source '[^']*' \((.*)\)", error)
    if not listed:
        fail(f"--in no-such-kind: no list of sources in: {error.strip()}")
    else:
        compare("sources", source_kinds(options.get("--in", "")), error_of_an_unknown_one=source_kinds(listed.group(1)))
    compare("sources", source_kinds(options.get("--in", "")),
            man_page={first_word(tag).rstrip(":").split("[")[0] for tag, _ in man_entries(sections.get("SOURCES", []))},
            completion={w.rstrip(":") for w in case_arm(script, "*") or []})

    # Values from the tables.
    for option in ["--card", "--cpu", "--display", "--mpu-fault"]:
        expected = bar_list(options.get(option, ""))
        if not expected:
            fail(f"{option}: --help lists no values: '{options.get(option)}'")
            continue
        error = run(binary, "--headless", option, "no-such-value")
        compare(option, expected, error_of_a_bad_value=bar_list(error),
                man_page=set(bold_words(man_options.get(option, ""))), completion=set(case_arm(script, option) or []))

    # Key names: the man page writes f1..f10 as "f1 to f10" and names the default q.
    keys = help_keys(options.get("--keys", ""))
    if not keys:
        fail(f"--keys: --help lists no key names: '{options.get('--keys')}'")
    man_keys = set(bold_words(man_options.get("--keys", ""))) - {"q"}
    if {"f1", "f10"} <= man_keys:
        man_keys = (man_keys - {"f1", "f10"}) | {"f1..f10"}
    compare("--keys names", keys, man_page=man_keys)

    # Defaults --help states as "(default VALUE)".
    for option, description in options.items():
        m = re.search(r"\(default ([^)\s]+)\)", description)
        if not m:
            continue
        value = re.escape(m.group(1))
        text = " ".join(plain(man_options.get(option, "")).split())
        if not re.search(rf"default:? {value}\b|(?<![\w-]){value} \(default", text, re.I):
            fail(f"{option}: the man page does not give the default {m.group(1)} that --help gives: '{text}'")

    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print(f"ok: the man page and the completion match --help in {len(options)} options and their value forms, "
          "the sources, the cards, processor classes, display adapters, faults, key names and defaults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
