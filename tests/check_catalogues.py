#!/usr/bin/env python3
"""Every text the program translates is a key of the catalogues, and the catalogues hold
what they must: English every key, German and French the same keys less the About page's
disclaimer and component lines."""
import pathlib
import re
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1])
sources = sorted(str(p) for d in ("app", "store", "engine", "profiles") for p in (root / d).rglob("*.cpp"))
def msgids(path):
    text = pathlib.Path(path).read_text(encoding="utf-8") if isinstance(path, (str, pathlib.Path)) else path
    ids, current, in_id = [], None, False
    for line in text.splitlines():
        if line.startswith("msgid "):
            current, in_id = [line[6:]], True
        elif line.startswith('"') and in_id:
            current.append(line)
        else:
            if in_id and current is not None:
                ids.append("".join(eval(part) for part in current))
            in_id = False
    return {i for i in ids if i}


with tempfile.TemporaryDirectory() as tmp:
    pot = pathlib.Path(tmp) / "keys.pot"
    subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "-k_", "-kgettext_noop",
                    "-klabel:3", "-o", str(pot)] + sources, check=True, capture_output=True)
    used = msgids(pot)

# The window's commands, menus and page headers: texts that the window translation
# translates, given to the helpers that build them.
window = "\n".join(p.read_text(encoding="utf-8") for p in sorted((root / "app").glob("U_main*.cpp")))
literal = r'"((?:[^"\\]|\\.)*)"'
for call in re.findall(r'makeAction\(\s*"Action_\w+",(.*?)&TFrm_Main::', window, re.S):
    used.update(eval('"' + t + '"') for t in re.findall(literal, call) if t)
for title in re.findall(r'(?:addMenu|makePage)\(\s*"\w+",\s*' + literal, window):
    if title:
        used.add(eval('"' + title + '"'))

en, de, fr = (msgids(root / "locale" / f"{lang}.po") for lang in ("en", "de", "fr"))
about = en - de
problems = []
problems += [f"used but missing from en.po: {k!r}" for k in sorted(used - en - {"Activity"})]
problems += [f"used but missing from de.po: {k!r}" for k in sorted(used - de - about)]
problems += [f"used but missing from fr.po: {k!r}" for k in sorted(used - fr - about)]
if de != fr:
    problems.append(f"de.po and fr.po differ: {sorted(de ^ fr)!r}")
if (len(en), len(de), len(fr)) != (184, 168, 168):
    problems.append(f"catalogue sizes {len(en)}, {len(de)}, {len(fr)}; expected 184, 168, 168")
if len(about) != 17 or "Activity" not in de - en:
    problems.append(f"the English-only lines are {len(about)}; expected 17, and 'Activity' in de and fr only")
for p in problems:
    print(p)
print(f"{len(used)} keys used by the program; catalogues: en {len(en)}, de {len(de)}, fr {len(fr)}")
sys.exit(1 if problems else 0)
