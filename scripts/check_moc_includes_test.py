#!/usr/bin/env python3
"""Checks that check-moc-includes finds a moc header whose code no source
file beside it includes (a class's own file that forgot it, a header with no
file of its own), and passes a tree where each is included: by the class's
own file or by a neighbour's, a Q_GADGET and a Q_NAMESPACE too."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-moc-includes')

GOOD = {
    'a/model.h': 'class Model : public QObject {\n  Q_OBJECT\n};\n',
    'a/model.cpp': '#include "a/model.h"\n\n#include "moc_model.cpp"\n',
    'a/backend.h': 'class Backend : public QObject {\n  Q_OBJECT\n};\n',
    'a/kinds.h': 'namespace kinds {\nQ_NAMESPACE\n}\n',
    'a/view.cpp': '#include "moc_backend.cpp"\n#include "moc_kinds.cpp"\n',
    'b/row.h': 'struct Row {\n  Q_GADGET\n};\n',
    'b/row.cpp': '#include "moc_row.cpp"\n',
    'b/plain.h': '// Mentions Q_OBJECT in a comment only.\nstruct Plain {};\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        subprocess.run(['git', 'init', '-q', root], check=True)
        subprocess.run(['git', '-C', root, 'add', '.'], check=True)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    code, out = run(GOOD)
    if code != 0:
        failures.append(f'a tree that holds failed: {out}')
    cases = {
        'own file without its include': ('a/model.cpp', '#include "a/model.h"\n', 'a/model.h'),
        'included from another folder': ('b/row.cpp', '#include "moc_backend.cpp"\n', 'b/row.h'),
    }
    for name, (path, text, expected) in cases.items():
        code, out = run({**GOOD, path: text})
        if code != 1 or not out.startswith(expected + ':'):
            failures.append(f'{name}: exit {code}, output {out!r}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
