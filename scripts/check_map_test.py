#!/usr/bin/env python3
"""Checks that check-map finds what it is there to find, on small trees: a
folder with code and no row, a nested layer folder its parent's row does not
cover, a layer without its row, a cell too long; and nothing on a tree whose
map holds (a launcher source below its layer's folder, a fuzz corpus below
`fuzz/`)."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-map')

ENGINE_RULES = "layer base : core\nlayer engine : api\n"
APP_RULES = ("layer assist_sources : assist/sources\nlayer assist_session : assist/session\n"
             "layer usage : launcher\nlayer program : .\n")

GOOD_MAP = """# Architecture (`app/` and `engine/`)
| layer | folder | holds |
|---|---|---|
| base | `core/` | errors |
| engine | `api/` | the engine |
| assist_sources | `assist/sources/` | records |
| assist_session | `assist/session/` | the session |
| usage | `launcher/` | launcher sources |
| program | `.` | the program |

| folder | holds |
|---|---|
| `fuzz/` | targets |
"""

CODE = ['engine/core/a.cpp', 'engine/api/b.h', 'app/assist/sources/c.cpp',
        'app/assist/session/d.cpp', 'app/launcher/pim/e.cpp', 'app/main.cpp',
        'fuzz/corpus/f.h']


def run(map_text, extra_code=()):
    with tempfile.TemporaryDirectory() as root:
        for path, text in [('engine/include-rules', ENGINE_RULES), ('app/include-rules', APP_RULES),
                           ('ARCHITECTURE.md', map_text)] + [(c, '') for c in CODE + list(extra_code)]:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


CASES = [
    ('the map holds', GOOD_MAP, (), None),
    ('a folder with code and no row', GOOD_MAP, ['bench/g.cpp'], 'no row names `bench/`'),
    ('a nested layer folder is not its parent\'s', GOOD_MAP.replace('| assist_session | `assist/session/`',
                                                                    '| assist_session | `assist/`'), (),
     'no row names `app/assist/session/`'),
    ('a layer without its row', GOOD_MAP.replace('| engine | `api/` | the engine |\n',
                                                 '| the engine | `api/` | the engine |\n'), (),
     'the layer engine has no row'),
    ('a cell too long', GOOD_MAP.replace('| errors |', '| ' + 'x' * 201 + ' |'), (),
     'a cell of 201 characters'),
]


def main():
    failed = 0
    for name, map_text, extra, expected in CASES:
        code, out = run(map_text, extra)
        ok = (code == 0 and not out) if expected is None else (code == 1 and expected in out)
        if not ok:
            failed += 1
            print(f'FAIL {name}: status {code}, output:\n{out}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
